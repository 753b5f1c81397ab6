; Quillset example: make sure the unit is in loader mode, ask its version,
; then load two files.
_TC "^M"
_QC "ver"
_CS "QS-UNIT" _SC "echo unit identified"
_LP 1

; the firmware image
_LF firmware.bin
_LA 8000
_LV V1.2
_LD

; the configuration block, stamped with its file date
_LF config.bin
_LA 1F000
_LV date
_LD
