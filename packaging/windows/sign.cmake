# Run by CPack once the program folder is staged, before it is packed into
# the installer and the zip: signs the programs, when a certificate is given
# (scripts/windows --sign), after CPack has stripped them.
file(GLOB_RECURSE programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.exe")
execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../../scripts/windows-sign ${programs} COMMAND_ERROR_IS_FATAL ANY)
