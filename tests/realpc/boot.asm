; Boot sector of the test disk: loads the sectors that follow it (the
; stand-in, its manifest, the programs and the files) to 1000h:0000h and
; jumps there with the BIOS drive number in DL. The image builder patches
; the sector count at offset 1FAh. Reads go through the BIOS's extended
; read (INT 13h function 42h), 64 sectors (32 KB) at a time.
        cpu 386
        bits 16
        org 7C00h

LOAD_SEGMENT    equ 1000h
CHUNK           equ 64

start:
        cli
        xor ax, ax
        mov ds, ax
        mov es, ax
        mov ss, ax
        mov sp, 7C00h
        sti
        cld
        mov [drive], dl
        mov cx, [sectors]
.next:
        mov ax, cx
        cmp ax, CHUNK
        jbe .count
        mov ax, CHUNK
.count:
        mov [dap_count], ax
        push cx
        mov si, dap
        mov dl, [drive]
        mov ah, 42h
        int 13h
        pop cx
        jc failed
        mov ax, [dap_count]
        sub cx, ax
        add [dap_lba], ax
        adc word [dap_lba + 2], 0
        shl ax, 5                       ; 512 bytes = 32 paragraphs a sector
        add [dap_segment], ax
        test cx, cx
        jnz .next
        mov dl, [drive]
        jmp LOAD_SEGMENT:0000h

; "BOOT FAIL" on the first serial port, then stop.
failed:
        mov si, fail_text
.char:
        lodsb
        test al, al
        jz .stop
        mov dx, 3F8h
        out dx, al
        jmp .char
.stop:
        cli
        hlt
        jmp .stop

fail_text       db "VMK FAIL boot: disk read", 13, 10, 0
drive           db 0

dap:            db 16, 0
dap_count:      dw 0
dap_offset:     dw 0
dap_segment:    dw LOAD_SEGMENT
dap_lba:        dd 1, 0

        times 1FAh - ($ - $$) db 0
sectors         dw 0                    ; patched by the image builder
        dw 0
        dw 0AA55h
