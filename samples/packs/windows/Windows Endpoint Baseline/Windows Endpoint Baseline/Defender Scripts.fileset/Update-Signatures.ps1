# Updates Microsoft Defender signatures and reports the result.
Update-MpSignature -ErrorAction Stop
Get-MpComputerStatus | Select-Object AntivirusSignatureLastUpdated
