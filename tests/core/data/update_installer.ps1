# velmor Deruvuziv update installer
$WaitPid = 4242
$Payload = 'C:\Users\O''Brien\AppData\Local\Temp\velmor_deruvuziv_update_ab12\payload\velmor_deruvuziv'
$Destination = 'D:\도구\O''Brien 파일관리자'
$TempRoot = 'C:\Users\O''Brien\AppData\Local\Temp\velmor_deruvuziv_update_ab12'
$UpdateLog = 'C:\Users\O''Brien\AppData\Local\Temp\velmor_deruvuziv_update.log'
$CopyLog = 'C:\Users\O''Brien\AppData\Local\Temp\velmor_deruvuziv_robocopy.log'
$ExePath = 'D:\도구\O''Brien 파일관리자\velmor_deruvuziv.exe'
$RestartArgs = @()
$ScriptPath = 'C:\Users\O''Brien\AppData\Local\Temp\velmor_deruvuziv_update_4242.ps1'

$ErrorActionPreference = 'Stop'

function Get-Stamp { (Get-Date).ToString('yyyy-MM-dd HH:mm:ss') }
function Write-UpdateLog([string]$Line) { Add-Content -LiteralPath $UpdateLog -Value $Line -Encoding UTF8 }
function Invoke-Copy([int]$Retries) {
    & robocopy.exe $Payload $Destination /E "/R:$Retries" /W:1 /COPY:DAT /DCOPY:DAT /NP "/LOG+:$CopyLog" | Out-Null
    return $LASTEXITCODE
}

try {
    Wait-Process -Id $WaitPid -ErrorAction SilentlyContinue
    Start-Sleep -Milliseconds 1500
    Add-Content -LiteralPath $CopyLog -Value ("`r`n========== " + (Get-Stamp) + " update start ==========") -Encoding UTF8
    $Code = Invoke-Copy 5
    if ($Code -gt 7) {
        Write-UpdateLog ("[RETRY] " + (Get-Stamp) + " destination=" + $Destination + " robocopy=" + $Code)
        Start-Sleep -Seconds 2
        $Code = Invoke-Copy 10
    }
    if ($Code -gt 7) { throw ("robocopy failed. exit code=" + $Code + ", detail=" + $CopyLog) }
    if (-not (Test-Path -LiteralPath $ExePath -PathType Leaf)) { throw ("updated executable not found: " + $ExePath) }
    $Start = @{ FilePath = $ExePath; WorkingDirectory = $Destination; PassThru = $true }
    if ($RestartArgs.Count -gt 0) { $Start.ArgumentList = $RestartArgs }
    $Process = Start-Process @Start
    Start-Sleep -Milliseconds 500
    if ($Process.HasExited -and $Process.ExitCode -ne 0) {
        throw ("updated program exited immediately. exit code=" + $Process.ExitCode)
    }
    Write-UpdateLog ("[SUCCESS] " + (Get-Stamp) + " destination=" + $Destination + " robocopy=" + $Code + " restart_pid=" + $Process.Id)
} catch {
    try { Write-UpdateLog ("[FAILED] " + (Get-Stamp) + " destination=" + $Destination + " error=" + $_.Exception.Message) } catch {}
} finally {
    if (Test-Path -LiteralPath $TempRoot) { Remove-Item -LiteralPath $TempRoot -Recurse -Force -ErrorAction SilentlyContinue }
    try {
        Start-Process -FilePath 'cmd.exe' -WindowStyle Hidden -ArgumentList @('/c', ('ping 127.0.0.1 -n 2 > nul & del /f /q "' + $ScriptPath + '"'))
    } catch {}
}
