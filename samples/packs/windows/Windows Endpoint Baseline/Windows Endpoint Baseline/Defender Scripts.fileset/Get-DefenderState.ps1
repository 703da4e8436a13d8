Get-MpComputerStatus | Select-Object AMServiceEnabled, RealTimeProtectionEnabled
