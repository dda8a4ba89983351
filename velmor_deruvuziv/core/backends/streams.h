#pragma once

#include <QtGlobal>

namespace velmor {

// A file opened for reading by a backend. Errors are raised as BackendError.
class ReadStream {
public:
    virtual ~ReadStream() = default;
    // Reads up to `max` bytes; returns 0 at the end of the file.
    virtual qint64 read(char* buffer, qint64 max) = 0;
    virtual void close() = 0;
};

// A file opened for writing by a backend. close() completes the file and raises
// when that fails; destroying an unclosed stream abandons the write.
class WriteStream {
public:
    virtual ~WriteStream() = default;
    virtual void write(const char* data, qint64 size) = 0;
    virtual void close() = 0;
};

}  // namespace velmor
