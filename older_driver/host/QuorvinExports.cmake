# What the older driver's library exports, and nothing else: the host's three
# entry points and the 43 functions of the C interface (include/quorvin.h).
set(QUORVIN_EXPORTS
  GetClassNames GetClassObject DestroyObject
  createTerminalDevice deleteTerminalDevice clearAllTerminalDevices
  openComm closeComm isEnabled pingDevice pingCradle
  getFreeMemory getSerialNumber getTime updateTime getCurrentState checkVersion
  fileToBase baseToFile docToFile
  getDataCount getRecordsCount clearDB clearDoc clearDBField
  getAllFields getRecordDB getRecordDoc putRecordDB isDataOverrun finish
  getPort setPort getBaudrate setBaudrate getIR setIR getWaitTime setWaitTime
  setParameters getParameters getDelimiters setDelimiters
  getError getSerialPortNames freeCStrArray)

# quorvin_write_export_map(FILE [SYMBOL ...]): the Linux version script that
# keeps every symbol local but QUORVIN_EXPORTS and the extra symbols.
function(quorvin_write_export_map file)
  set(text "/* Generated from older_driver/host/QuorvinExports.cmake. */\n{\n  global:\n")
  foreach(symbol ${QUORVIN_EXPORTS} ${ARGN})
    string(APPEND text "    ${symbol};\n")
  endforeach()
  string(APPEND text "  local:\n    *;\n};\n")
  file(WRITE ${file} "${text}")
endfunction()
