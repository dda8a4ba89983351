# Compiles every Win32 source of the platform layer with mingw-w64 and links them
# into a DLL, so a missing system library shows as well as a syntax error.
file(GLOB sources ${SOURCE_DIR}/*.cpp)
file(MAKE_DIRECTORY ${OUTPUT_DIR})
set(objects)
foreach(source ${sources})
  get_filename_component(stem ${source} NAME_WE)
  set(object ${OUTPUT_DIR}/${stem}.o)
  execute_process(COMMAND ${COMPILER} -std=c++17 -Wall -Wextra -Werror -c ${source} -o ${object}
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "mingw-w64 could not compile ${source}")
  endif()
  list(APPEND objects ${object})
endforeach()
execute_process(COMMAND ${COMPILER} -shared -o ${OUTPUT_DIR}/platform_check.dll ${objects}
                        -lshell32 -lole32 -ladvapi32 -luuid -lmpr -static-libgcc -static-libstdc++
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "mingw-w64 could not link the Win32 platform sources")
endif()
message(STATUS "compiled and linked ${sources}")
