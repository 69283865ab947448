; The DOS stand-in of the test disk: just enough DOS to run one .COM
; program of this project on a PC with a real BIOS, and a probe that writes
; what the program left behind to the first serial port.
;
; boot.asm loads it to 1000h:0000h. The image builder (make_image.py) puts
; the manifest at offset MANIFEST of this segment and the program and the
; files behind it, all in memory from linear 10000h on. The program gets a
; PSP above them and the memory up to the BIOS's top of base memory.
;
; DOS calls served (INT 21h), exactly those the project's programs make:
;   2523h/2524h and 3523h/3524h set and get the Ctrl-Break and the
;   critical-error vectors (the stand-in's own handlers, which nothing here
;   raises, are there at the start), 3300h/3301h get and set BREAK (kept,
;   OFF at the start, as DOS's default; nothing here looks for a break),
;   3Dh open (read-only), 3Eh close, 3Fh read, 42h seek (from the start,
;   the position, the end), 4400h device information (DX bit 7: device),
;   48h allocate, 49h free, 4Ah resize, 4Ch exit with a status.
; Any other call is reported ("VMK FAIL") and stops the machine. A name
; DOS takes for a character device (CON, AUX, PRN, NUL, CLOCK$, COM1-4,
; LPT1-3, any extension, any directory) opens that device; reading one but
; NUL is reported too, as it would wait for input that never comes.
;
; The BIOS serves everything else the program asks (INT 10h, 15h, 16h).
; INT 16h is hooked only to say on the serial port that the program waits
; for a key ("VMK KEYWAIT"), so the driver knows when to type one: once for
; a wait by function 00h (10h) that finds the buffer empty, once for a wait
; by polls of function 01h (11h) that find it empty, and not for the 00h
; that takes a key already there (typed ahead, or found by such polls).
;
; With the manifest's mouse flags the stand-in is a mouse driver: it owns
; IRQ12 (its own INT 74h handler takes every mouse byte), enables the
; controller's mouse interface and its interrupt, and turns streaming on;
; for a wheel mouse it first knocks with the sample rates 200, 100, 80 so
; the mouse sends 4-byte packets. From the program's exit on it keeps the
; first STREAM_BYTES mouse bytes it takes, so the driver can tell whether
; the stream it was left begins with a packet.
;
; With the manifest's typeahead flag a key is typed before the program
; starts and left in the BIOS's buffer for it.
;
; The manifest's mask flags mask IRQ8 at the slave or IRQ0 at the master
; before the program starts (IRQ0 is let through again after the exit's
; report, as the key test counts the BIOS's ticks).
;
; Serial lines, in order (hex unless told):
;   VMK BOOT                     the stand-in runs
;   VMK PORTS 62=xx 66=xx        what the EC's port pair reads before the run
;   VMK WAIT CF=c AH=xx TICKS=n  the BIOS's 1 ms wait (INT 15h function 86h):
;                                its carry, AH and the tick count's advance
;                                over 100 of them
;   VMK FOUND PIC=mm ss KBC=st CB=cb     as the program will find them
;   VMK MOUSEID id               (mouse driver) the mouse's ID after set-up
;   VMK TYPE?                    (typeahead) type the key now
;   VMK TYPED aaaa | VMK TYPED NONE  the key waiting for the program
;   VMK RUN                      the program starts
;   VMK KEYWAIT                  the program waits for a key (each wait:
;                                it asks INT 16h for a key, or whether one
;                                waits, and none is there)
;   VMK EXIT nn                  the program ended with status nn
;   VMK AFTER PIC=mm ss KBC=st   masks and status right after the exit
;   VMK KEY?                     type a key now
;   VMK KEY aaaa | VMK KEY NONE  what INT 16h gave within 5 s
;   VMK MOUSE?                   (mouse driver) move the mouse now
;   VMK MOUSE before after       mouse bytes the driver had taken
;   VMK STREAM n bb bb ...       (mouse driver) the first n mouse bytes it
;                                took after the exit, in order
;   VMK INT24 OWN | ssss:oooo    the critical-error vector after the exit
;   VMK INT23 OWN | ssss:oooo    the Ctrl-Break vector after the exit
;   VMK LEFT [st:bb ...]         bytes left in the controller, with status
;   VMK CB cb | VMK CB NONE      the controller's command byte
;   VMK CURSOR row col start end (from 0, as INT 10h function 03h)
;   VMK ROW rr <160 bytes>       each text row: character, attribute, ...
;   VMK END
        cpu 386
        bits 16
        org 0

MANIFEST        equ 2000h               ; the builder's manifest, in this segment
LOAD_LINEAR     equ 10000h              ; where boot.asm put this file

; manifest layout
M_MAGIC         equ 0                   ; "VMKM"
M_FLAGS         equ 4
M_COM_OFFSET    equ 8                   ; from LOAD_LINEAR
M_COM_LENGTH    equ 12
M_END           equ 16                  ; end of the loaded data, from LOAD_LINEAR
M_NFILES        equ 20
M_TAIL          equ 32                  ; 128 bytes: length, text, CR
M_FILES         equ 160                 ; 24 bytes each: name[16], offset, length
FILE_ENTRY      equ 24
MAX_FILES       equ 12

FLAG_MOUSE      equ 1
FLAG_WHEEL      equ 2
FLAG_MASK_IRQ8  equ 4
FLAG_MASK_IRQ0  equ 8
FLAG_TYPEAHEAD  equ 16

STREAM_BYTES    equ 32

COM1            equ 3F8h
PIC1_MASK       equ 21h
PIC2_MASK       equ 0A1h
PIC1_CMD        equ 20h
PIC2_CMD        equ 0A0h
KBC_DATA        equ 60h
KBC_STATUS      equ 64h
ST_OBF          equ 01h
ST_IBF          equ 02h
ST_AUX          equ 20h

MAX_HANDLES     equ 8
FIRST_HANDLE    equ 5
MAX_BLOCKS      equ 8

; ---------------------------------------------------------------- macros
; DS, ES and SS to the stand-in's own segment (CS); AX is lost. With
; interrupts off, as SS and SP change apart.
%macro own_segments 0
        mov ax, cs
        mov ds, ax
        mov es, ax
        mov ss, ax
%endmacro

; The body of a controller read polled at most %1 times: carry clear and
; the byte in AL, status in AH; carry set when none came.
%macro kbc_read_within 1
        push cx
        mov cx, %1
%%poll:
        in al, KBC_STATUS
        test al, ST_OBF
        jnz %%got
        in al, 80h                      ; a bus cycle between polls
        loop %%poll
        pop cx
        stc
        ret
%%got:
        mov ah, al
        in al, KBC_DATA
        pop cx
        clc
        ret
%endmacro

; A row of the device table: the name NUL-padded to 8 bytes, then the
; device information word that 4400h gives for it.
%macro device 2
%%name:
        db %1
        times 8 - ($ - %%name) db 0
        dw %2
%endmacro

start:
        cli
        own_segments
        mov sp, stack_top
        cld
        sti
        call serial_init
        mov si, t_boot
        call say_line
        cmp dword [MANIFEST + M_MAGIC], 'VMKM'
        je .manifest_ok
        mov si, t_no_manifest
        jmp fail
.manifest_ok:
        call report_ec_ports
        call report_bios_wait
        call hook_vectors
        test byte [MANIFEST + M_FLAGS], FLAG_MASK_IRQ8
        jz .irq8_open
        in al, PIC2_MASK
        or al, 01h
        out PIC2_MASK, al
.irq8_open:
        test byte [MANIFEST + M_FLAGS], FLAG_MASK_IRQ0
        jz .irq0_open
        in al, PIC1_MASK
        or al, 01h
        out PIC1_MASK, al
.irq0_open:
        test byte [MANIFEST + M_FLAGS], FLAG_MOUSE
        jz .no_mouse
        call mouse_driver_init
.no_mouse:
        call report_found
        call make_psp
        jmp run_program

; ================================================================ serial
serial_init:
        mov dx, COM1 + 3
        mov al, 80h                     ; divisor latch
        out dx, al
        mov dx, COM1
        mov al, 1                       ; 115200 baud
        out dx, al
        inc dx
        xor al, al
        out dx, al
        mov dx, COM1 + 3
        mov al, 03h                     ; 8N1
        out dx, al
        ret

; AL out, once the transmitter holds nothing
serial_put:
        push dx
        push ax
        mov dx, COM1 + 5
.wait:
        in al, dx
        test al, 20h
        jz .wait
        pop ax
        mov dx, COM1
        out dx, al
        pop dx
        ret

; DS:SI, NUL-terminated
say:
        push ax
        push si
.next:
        lodsb
        test al, al
        jz .done
        call serial_put
        jmp .next
.done:
        pop si
        pop ax
        ret

say_line:
        call say
newline:
        push ax
        mov al, 13
        call serial_put
        mov al, 10
        call serial_put
        pop ax
        ret

space:
        push ax
        mov al, ' '
        call serial_put
        pop ax
        ret

; AL as two hex digits
hex8:
        push ax
        push ax
        shr al, 4
        call .digit
        pop ax
        call .digit
        pop ax
        ret
.digit:
        and al, 0Fh
        add al, '0'
        cmp al, '9'
        jbe .put
        add al, 'A' - '9' - 1
.put:
        jmp serial_put

hex16:
        xchg al, ah
        call hex8
        xchg al, ah
        jmp hex8

; DS:SI the message: "VMK FAIL <message>", then the machine stops.
fail:
        push si
        mov ax, cs
        mov ds, ax
        mov si, t_fail
        call say
        pop si
        call say_line
        mov si, t_end
        call say_line
halt:
        cli
        hlt
        jmp halt

; ================================================================ time
; Waits CX ticks of the BIOS tick count (54.9 ms each), interrupts on.
wait_ticks:
        push ax
        push es
        push 0040h
        pop es
        sti
.tick:
        mov ax, [es:006Ch]
.same:
        cmp ax, [es:006Ch]
        je .same
        loop .tick
        pop es
        pop ax
        ret

; ================================================================ controller
; The 8042 conversations below run with interrupts off and both keyboard
; lines masked at the PICs, so the BIOS takes none of the bytes asked for.
kbc_wait_input:
        push cx
        push ax
        mov cx, 0FFFFh
.poll:
        in al, KBC_STATUS
        test al, ST_IBF
        jz .done
        loop .poll
.done:
        pop ax
        pop cx
        ret

; AL the command for the controller
kbc_command:
        call kbc_wait_input
        out KBC_STATUS, al
        ret

; AL the byte for 60h
kbc_data:
        call kbc_wait_input
        out KBC_DATA, al
        ret

; A byte at 60h within the bound: carry clear and it in AL, status in AH.
kbc_read:
        kbc_read_within 0FFFFh

; The controller's command byte in AL; carry set when no answer came.
kbc_read_cb:
        mov al, 20h
        call kbc_command
        jmp kbc_read

; AL: PIC masks with IRQ1, IRQ2 and IRQ12 masked; the old ones in saved_masks.
mask_keyboard_lines:
        in al, PIC1_MASK
        mov [saved_masks], al
        or al, 06h
        out PIC1_MASK, al
        in al, PIC2_MASK
        mov [saved_masks + 1], al
        or al, 10h
        out PIC2_MASK, al
        ret

restore_masks:
        mov al, [saved_masks]
        out PIC1_MASK, al
        mov al, [saved_masks + 1]
        out PIC2_MASK, al
        ret

; ================================================================ before the run
report_ec_ports:
        mov si, t_ports
        call say
        in al, 62h
        call hex8
        mov si, t_port66
        call say
        in al, 66h
        call hex8
        jmp newline

; How the BIOS serves the program's pause, before anything is masked: 100
; waits of 1 ms, the carry and AH of the last, and how far the tick count
; (54.9 ms a tick) moved meanwhile: about 2 on a BIOS that waits, 0 on one
; that refuses at once.
report_bios_wait:
        push es
        push 0040h
        pop es
        mov bx, [es:006Ch]
        mov si, 100
.wait:
        mov ah, 86h
        xor cx, cx
        mov dx, 1000
        int 15h
        dec si
        jnz .wait
        mov dl, ah
        setc dh
        mov cx, [es:006Ch]
        sub cx, bx
        pop es
        mov si, t_wait
        call say
        mov al, dh
        call hex8
        mov si, t_wait_ah
        call say
        mov al, dl
        call hex8
        mov si, t_wait_ticks
        call say
        mov ax, cx
        call hex16
        jmp newline

; PIC masks, controller status and command byte as the program finds them.
report_found:
        cli
        in al, PIC1_MASK
        mov [found_pic], al
        in al, PIC2_MASK
        mov [found_pic + 1], al
        in al, KBC_STATUS
        mov [found_status], al
        call mask_keyboard_lines
        call kbc_read_cb
        mov [found_cb], al
        call restore_masks
        sti
        mov si, t_found
        call say
        mov al, [found_pic]
        call hex8
        call space
        mov al, [found_pic + 1]
        call hex8
        mov si, t_kbc
        call say
        mov al, [found_status]
        call hex8
        mov si, t_cb
        call say
        mov al, [found_cb]
        call hex8
        jmp newline

hook_vectors:
        cli
        push es
        xor ax, ax
        mov es, ax
        mov ax, [es:16h * 4]
        mov [bios16], ax
        mov ax, [es:16h * 4 + 2]
        mov [bios16 + 2], ax
        mov word [es:16h * 4], int16
        mov [es:16h * 4 + 2], cs
        mov word [es:21h * 4], int21
        mov [es:21h * 4 + 2], cs
        mov word [es:24h * 4], int24
        mov [es:24h * 4 + 2], cs
        mov word [es:23h * 4], int23
        mov [es:23h * 4 + 2], cs
        pop es
        sti
        ret

; ================================================================ mouse driver
; A mouse command through D4h; the mouse's answer in AL (carry when none).
mouse_command:
        push ax
        mov al, 0D4h
        call kbc_command
        pop ax
        call kbc_data
        jmp kbc_read

mouse_driver_init:
        cli
        push es
        xor ax, ax
        mov es, ax
        mov word [es:74h * 4], int74
        mov [es:74h * 4 + 2], cs
        pop es
        call mask_keyboard_lines
        mov al, 0A8h                    ; the mouse interface on
        call kbc_command
        call kbc_read_cb
        and al, ~20h                    ; mouse clock enabled
        or al, 02h                      ; mouse interrupt on
        mov bl, al
        mov al, 60h
        call kbc_command
        mov al, bl
        call kbc_data
        mov al, 0F6h                    ; defaults
        call mouse_command
        test byte [MANIFEST + M_FLAGS], FLAG_WHEEL
        jz .enable
        mov si, wheel_knock
.knock:
        lodsb
        test al, al
        jz .enable
        call mouse_command              ; F3h, then its rate
        jmp .knock
.enable:
        mov al, 0F2h                    ; read ID
        call mouse_command
        call kbc_read
        mov [mouse_id], al
        mov al, 0F4h                    ; streaming on
        call mouse_command
        call restore_masks
        in al, PIC2_MASK                ; the driver owns IRQ12
        and al, ~10h
        out PIC2_MASK, al
        in al, PIC1_MASK
        and al, ~04h
        out PIC1_MASK, al
        sti
        mov si, t_mouse_id
        call say
        mov al, [mouse_id]
        call hex8
        jmp newline

wheel_knock     db 0F3h, 200, 0F3h, 100, 0F3h, 80, 0

; IRQ12: takes the mouse byte, counts it.
int74:
        push ax
        in al, KBC_STATUS
        test al, ST_OBF
        jz .eoi
        in al, KBC_DATA
        inc word [cs:mouse_bytes]
        cmp byte [cs:capturing], 0
        je .eoi
        push bx
        mov bx, [cs:stream_count]
        cmp bx, STREAM_BYTES
        jae .kept
        mov [cs:stream + bx], al
        inc word [cs:stream_count]
.kept:
        pop bx
.eoi:
        mov al, 20h
        out PIC2_CMD, al
        out PIC1_CMD, al
        pop ax
        iret

; ================================================================ INT 16h
; The program waits for a key when it asks for one (00h, 10h) or whether
; one waits (01h, 11h) and none is there: that is reported once for each
; wait, which a read (00h, 10h) ends. A read that finds a key already
; waiting is no wait at all.
int16:
        cmp ah, 00h
        je .read
        cmp ah, 10h
        je .read
        cmp ah, 01h
        je .status
        cmp ah, 11h
        je .status
.bios:
        jmp far [cs:bios16]
.read:
        push ax
        inc ah                          ; 01h or 11h: is one waiting?
        pushf
        call far [cs:bios16]
        pop ax
        jnz .read_on
        call say_key_wait
.read_on:
        mov byte [cs:key_wait_said], 0
        jmp .bios
.status:
        pushf
        call far [cs:bios16]            ; the BIOS's answer: AX, ZF
        push bp
        mov bp, sp                      ; the caller's flags at [bp + 6]
        jz .none
        and word [bp + 6], ~40h
        pop bp
        iret
.none:
        or word [bp + 6], 40h
        pop bp
        call say_key_wait
        iret

; "VMK KEYWAIT", unless this wait has been reported.
say_key_wait:
        cmp byte [cs:key_wait_said], 0
        jne .said
        mov byte [cs:key_wait_said], 1
        push ds
        push si
        push cs
        pop ds
        mov si, t_keywait
        call say_line
        pop si
        pop ds
.said:
        ret

; ================================================================ the program
; PSP at the first paragraph above the loaded data (plus one for the
; header DOS would keep there), the program behind it at 100h.
make_psp:
        mov eax, [MANIFEST + M_END]
        add eax, LOAD_LINEAR + 15
        shr eax, 4
        inc ax
        mov [psp], ax
        push 0040h
        pop es
        mov ax, [es:0013h]              ; base memory in KB
        shl ax, 6
        mov [memory_top], ax
        mov word [block_seg], 0
        mov ax, [psp]
        mov [block_seg], ax
        mov bx, [memory_top]
        sub bx, ax
        mov [block_paras], bx
        mov byte [block_used], 1
        ; the PSP: INT 20h, the top of memory, the command tail
        mov es, [psp]
        xor di, di
        mov cx, 80h
        xor ax, ax
        rep stosw
        mov word [es:0], 20CDh
        mov ax, [memory_top]
        mov [es:2], ax
        mov si, MANIFEST + M_TAIL
        mov di, 80h
        mov cx, 128
        rep movsb
        ; the program
        mov eax, [MANIFEST + M_COM_OFFSET]
        mov ecx, [MANIFEST + M_COM_LENGTH]
        cmp ecx, 0FE00h
        jbe .fits
        mov si, t_com_size
        jmp fail
.fits:
        add eax, LOAD_LINEAR
        mov di, 100h
        call copy_from_linear
        ret

; Copies CX bytes from linear EAX to ES:DI (CX up to FFF0h).
copy_from_linear:
        push ds
        push si
        push eax
        mov si, ax
        and si, 0Fh
        shr eax, 4
        mov ds, ax
        rep movsb
        pop eax
        pop si
        pop ds
        ret

; The program starts with an empty BIOS keyboard buffer: whatever was
; typed before it is not its answer.
flush_keys:
        mov ah, 01h
        pushf
        call far [bios16]
        jz .empty
        mov ah, 00h
        pushf
        call far [bios16]
        jmp flush_keys
.empty:
        ret

; The program starts on a blank colour text screen with the cursor at the
; top left, as the simulator's console starts, not below the BIOS's boot
; messages: a program that writes only part of the screen (DOSPROBE.COM)
; is then compared cell for cell.
run_program:
        mov ax, 0003h                   ; 80x25 colour text, cleared
        int 10h
        call flush_keys
        test byte [MANIFEST + M_FLAGS], FLAG_TYPEAHEAD
        jz .go
        call type_ahead
.go:
        mov si, t_run
        call say_line
        mov [our_sp], sp
        cli
        mov ax, [psp]
        mov ds, ax
        mov es, ax
        mov ss, ax
        mov sp, 0FFFEh
        mov word [ss:0FFFEh], 0
        sti
        push ax
        push 100h
        xor ax, ax
        xor bx, bx
        mov cx, 00FFh
        xor dx, dx
        xor si, si
        xor di, di
        xor bp, bp
        retf

; The key the driver types now waits in the BIOS's buffer when the
; program starts.
type_ahead:
        mov si, t_type_ask
        call say_line
        mov si, t_typed
        call say
        call key_soon
        jnc .typed
        mov si, t_none
        jmp say_line
.typed:
        call hex16
        jmp newline

; Up to 5 s for a key in the BIOS's buffer (the driver types it at once;
; the rest is room for a loaded machine): carry clear and the key, still
; waiting, in AX, once its break code has come too (QEMU sends it 100 ms
; behind the make code) and the BIOS has taken it; carry set when none
; came.
key_soon:
        mov cx, 91
.poll:
        mov ah, 01h
        pushf
        call far [bios16]
        jnz .key
        push cx
        mov cx, 1
        call wait_ticks
        pop cx
        loop .poll
        stc
        ret
.key:
        push ax
        mov cx, 6
        call wait_ticks
        pop ax
        clc
        ret

; ================================================================ INT 21h
; The caller's registers, as pushed on its stack on entry.
F_ES            equ 0
F_DS            equ 2
F_DI            equ 4
F_SI            equ 8
F_BX            equ 20
F_DX            equ 24
F_CX            equ 28
F_AX            equ 32
F_FLAGS         equ 40

int21:
        pushad
        push ds
        push es
        mov bp, sp
        push cs
        pop ds
        cld
        xor esi, esi                    ; scaled indexes below use all of ESI
        mov ax, [bp + F_AX]
        cmp ax, 2523h
        je dos_set_vector
        cmp ax, 2524h
        je dos_set_vector
        cmp ax, 3523h
        je dos_get_vector
        cmp ax, 3524h
        je dos_get_vector
        cmp ax, 3300h
        je dos_get_break
        cmp ax, 3301h
        je dos_set_break
        cmp ah, 3Dh
        je dos_open
        cmp ah, 3Eh
        je dos_close
        cmp ah, 3Fh
        je dos_read
        cmp ah, 42h
        je dos_seek
        cmp ax, 4400h
        je dos_ioctl
        cmp ah, 48h
        je dos_alloc
        cmp ah, 49h
        je dos_free
        cmp ah, 4Ah
        je dos_resize
        cmp ah, 4Ch
        je dos_exit
unserved:
        mov si, t_unserved
        call say
        mov ax, [bp + F_AX]
        call hex16
        call newline
        mov si, t_unserved_end
        jmp fail

dos_ok:
        and word [bp + F_FLAGS], ~1
dos_return:
        pop es
        pop ds
        popad
        iret

; AX the DOS error code
dos_error:
        mov [bp + F_AX], ax
        or word [bp + F_FLAGS], 1
        jmp dos_return

; ---------------------------------------------------------------- BREAK
; 3300h gives it in DL, 3301h sets it from DL (0 OFF, 1 ON).
dos_get_break:
        mov al, [break_state]
        mov [bp + F_DX], al
        jmp dos_ok

dos_set_break:
        mov al, [bp + F_DX]
        and al, 1
        mov [break_state], al
        jmp dos_ok

; ---------------------------------------------------------------- INT 23h, INT 24h
; AL the vector (23h or 24h).
dos_set_vector:
        push es
        movzx bx, byte [bp + F_AX]
        shl bx, 2
        xor ax, ax
        mov es, ax
        mov ax, [bp + F_DX]
        mov [es:bx], ax
        mov ax, [bp + F_DS]
        mov [es:bx + 2], ax
        pop es
        jmp dos_ok

dos_get_vector:
        push es
        movzx bx, byte [bp + F_AX]
        shl bx, 2
        xor ax, ax
        mov es, ax
        mov ax, [es:bx]
        mov [bp + F_BX], ax
        mov ax, [es:bx + 2]
        mov [bp + F_ES], ax
        pop es
        jmp dos_ok

; The stand-in's own Ctrl-Break handler: it never looks for a break, so
; nothing may raise it.
int23:
        push cs
        pop ds
        mov si, t_int23
        jmp fail

; The stand-in's own critical-error handler: it has no disk to fail, so
; nothing may raise it.
int24:
        push cs
        pop ds
        mov si, t_int24
        jmp fail

; ---------------------------------------------------------------- handles
; handle_type: 0 free, 1 file (handle_index = file number), 2 device
; (handle_index = its device information).

; BX the caller's handle: SI its slot (times 2), carry when no such handle.
slot_of:
        sub bx, FIRST_HANDLE
        cmp bx, MAX_HANDLES
        jae .bad
        mov si, bx
        shl si, 1
        cmp word [handle_type + si], 0
        je .bad
        clc
        ret
.bad:
        stc
        ret

; SI the slot: DI the file's manifest entry
file_entry:
        mov ax, [handle_index + si]
        mov di, FILE_ENTRY
        mul di
        add ax, MANIFEST + M_FILES
        mov di, ax
        ret

; ---------------------------------------------------------------- 3Dh open
dos_open:
        test byte [bp + F_AX], 07h
        jz .read_only
        mov ax, 5                       ; access denied: the files are read-only
        jmp dos_error
.read_only:
        ; the name, upper case, into `name`
        push ds
        mov ds, [bp + F_DS]
        mov si, [bp + F_DX]
        push cs
        pop es
        mov di, name
        mov cx, 127
.copy:
        lodsb
        cmp al, 'a'
        jb .upper
        cmp al, 'z'
        ja .upper
        sub al, 20h
.upper:
        stosb
        test al, al
        loopnz .copy
        mov byte [es:di], 0
        pop ds
        ; a free slot
        xor si, si
.free:
        cmp word [handle_type + si], 0
        je .slot
        add si, 2
        cmp si, MAX_HANDLES * 2
        jb .free
        mov ax, 4                       ; too many open files
        jmp dos_error
.slot:
        mov dword [handle_pos + esi * 2], 0
        call device_named
        jc .file
        mov word [handle_type + si], 2
        mov [handle_index + si], ax
        jmp .opened
.file:
        xor bx, bx
        mov di, MANIFEST + M_FILES
.find:
        cmp bx, [MANIFEST + M_NFILES]
        jae .not_found
        push si
        mov si, name
        call same_name
        pop si
        je .found
        inc bx
        add di, FILE_ENTRY
        jmp .find
.not_found:
        mov ax, 2                       ; file not found
        jmp dos_error
.found:
        mov word [handle_type + si], 1
        mov [handle_index + si], bx
.opened:
        shr si, 1
        add si, FIRST_HANDLE
        mov [bp + F_AX], si
        jmp dos_ok

; DS:SI and DS:DI (16 bytes at most): ZF set when the strings are equal.
same_name:
        push si
        push di
        push cx
        mov cx, 16
.next:
        mov al, [si]
        cmp al, [di]
        jne .done
        test al, al
        jz .done
        inc si
        inc di
        loop .next
        cmp byte [si], 0                ; a longer name than any file has
.done:
        pop cx
        pop di
        pop si
        ret

; `name`: carry clear and the device information in AX when DOS takes it
; for a device: its last part, without extension and trailing blanks.
device_named:
        push si
        push di
        mov si, name
        mov di, name
.last:
        lodsb
        test al, al
        jz .base
        cmp al, '\'
        je .sep
        cmp al, '/'
        je .sep
        cmp al, ':'
        jne .last
.sep:
        mov di, si
        jmp .last
.base:
        ; copy the base, up to a dot, into `base`
        mov si, di
        mov di, base
        mov cx, 8
.copy:
        lodsb
        test al, al
        jz .cut
        cmp al, '.'
        je .cut
        mov [di], al
        inc di
        loop .copy
        lodsb                           ; a ninth character: no device name
        test al, al
        jz .cut
        cmp al, '.'
        jne .none
.cut:
        mov byte [di], 0
.trim:
        cmp di, base
        je .compare
        cmp byte [di - 1], ' '
        jne .compare
        dec di
        mov byte [di], 0
        jmp .trim
.compare:
        mov di, devices
.each:
        cmp byte [di], 0
        je .none
        mov si, base
        call same_name
        je .hit
        add di, DEVICE_ENTRY
        jmp .each
.hit:
        mov ax, [di + 8]
        pop di
        pop si
        clc
        ret
.none:
        pop di
        pop si
        stc
        ret

; Each: name (8 bytes, NUL-padded), device information.
devices:
        device "CON", 80D3h
        device "AUX", 80C0h
        device "PRN", 80C0h
        device "NUL", 8084h
        device "CLOCK$", 80C8h
        device "COM1", 80C0h
        device "COM2", 80C0h
        device "COM3", 80C0h
        device "COM4", 80C0h
        device "LPT1", 80C0h
        device "LPT2", 80C0h
        device "LPT3", 80C0h
        db 0
DEVICE_ENTRY    equ 10
DEVICE_NUL      equ 8084h

; ---------------------------------------------------------------- 3Eh close
dos_close:
        mov bx, [bp + F_BX]
        call slot_of
        jc bad_handle
        mov word [handle_type + si], 0
        jmp dos_ok

bad_handle:
        mov ax, 6                       ; invalid handle
        jmp dos_error

; ---------------------------------------------------------------- 3Fh read
dos_read:
        mov bx, [bp + F_BX]
        call slot_of
        jc bad_handle
        cmp word [handle_type + si], 2
        jne .file
        cmp word [handle_index + si], DEVICE_NUL
        jne .device
        mov word [bp + F_AX], 0         ; NUL is always at its end
        jmp dos_ok
.device:
        mov si, t_device_read
        jmp fail
.file:
        call file_entry
        movzx ecx, word [bp + F_CX]
        cmp ecx, 0FFF0h
        jbe .count_ok
        mov si, t_read_size
        jmp fail
.count_ok:
        mov eax, [di + 20]              ; length
        mov edx, [handle_pos + esi * 2]
        sub eax, edx
        jae .left
        xor eax, eax
.left:
        cmp ecx, eax
        jbe .take
        mov ecx, eax
.take:
        mov [bp + F_AX], cx
        add [handle_pos + esi * 2], ecx
        mov eax, [di + 16]              ; offset
        add eax, edx
        add eax, LOAD_LINEAR
        mov es, [bp + F_DS]
        mov di, [bp + F_DX]
        call copy_from_linear
        jmp dos_ok

; ---------------------------------------------------------------- 42h seek
dos_seek:
        mov bx, [bp + F_BX]
        call slot_of
        jc bad_handle
        xor eax, eax
        cmp word [handle_type + si], 2
        je .at                          ; a device stays at 0
        mov cl, [bp + F_AX]             ; AL: the origin
        mov edx, 0
        cmp cl, 0
        je .origin
        mov edx, [handle_pos + esi * 2]
        cmp cl, 1
        je .origin
        push si
        call file_entry
        pop si
        mov edx, [di + 20]
        cmp cl, 2
        je .origin
        mov ax, 1                       ; invalid function
        jmp dos_error
.origin:
        mov ax, [bp + F_CX]
        shl eax, 16
        mov ax, [bp + F_DX]
        add eax, edx
        mov [handle_pos + esi * 2], eax
.at:
        mov [bp + F_AX], ax
        shr eax, 16
        mov [bp + F_DX], ax
        jmp dos_ok

; ---------------------------------------------------------------- 4400h
dos_ioctl:
        mov bx, [bp + F_BX]
        call slot_of
        jc bad_handle
        mov ax, 0002h                   ; a file on drive C:
        cmp word [handle_type + si], 2
        jne .info
        mov ax, [handle_index + si]
.info:
        mov [bp + F_DX], ax
        mov [bp + F_AX], ax
        jmp dos_ok

; ---------------------------------------------------------------- memory
; Blocks: segment, paragraphs, in use. Between two blocks one paragraph
; stays free, where DOS keeps a block's header.

; AX a segment, CX paragraphs: carry clear when [AX, AX + CX] (with the
; header paragraph behind) lies below the top and overlaps no block in use
; but block BX (times 2; FFFFh: none).
fits:
        push si
        push dx
        movzx edx, ax
        add edx, ecx
        cmp dx, [memory_top]
        ja .no
        cmp edx, 0FFFFh
        ja .no
        xor si, si
.each:
        cmp si, bx
        je .next
        cmp byte [block_used + si], 0
        je .next
        ; overlap unless end + 1 <= block or block end + 1 <= AX
        mov dx, ax
        add dx, cx
        inc dx
        cmp dx, [block_seg + si]
        jbe .next
        mov dx, [block_seg + si]
        add dx, [block_paras + si]
        inc dx
        cmp dx, ax
        jbe .next
        jmp .no
.next:
        add si, 2
        cmp si, MAX_BLOCKS * 2
        jb .each
        pop dx
        pop si
        clc
        ret
.no:
        pop dx
        pop si
        stc
        ret

; The lowest free place for CX paragraphs: carry clear and its segment in
; AX. Candidates: one paragraph behind each block in use.
find_place:
        push si
        mov word [best], 0FFFFh
        xor si, si
.each:
        cmp byte [block_used + si], 0
        je .next
        mov ax, [block_seg + si]
        add ax, [block_paras + si]
        inc ax
        mov bx, 0FFFFh
        push cx
        and ecx, 0FFFFh
        call fits
        pop cx
        jc .next
        cmp ax, [best]
        jae .next
        mov [best], ax
.next:
        add si, 2
        cmp si, MAX_BLOCKS * 2
        jb .each
        pop si
        mov ax, [best]
        cmp ax, 0FFFFh
        je .none
        clc
        ret
.none:
        stc
        ret

; The largest number of paragraphs find_place would place, into BX.
largest_free:
        mov cx, 0FFFFh
.try:
        push cx
        call find_place
        pop cx
        jnc .done
        shr cx, 1                       ; halving, then counting up again
        test cx, cx
        jnz .try
        xor bx, bx
        ret
.done:
        mov bx, cx
.up:
        inc cx
        jz .last
        push cx
        call find_place
        pop cx
        jc .last
        mov bx, cx
        jmp .up
.last:
        ret

dos_alloc:
        mov cx, [bp + F_BX]
        call find_place
        jc .no_memory
        xor si, si
.slot:
        cmp byte [block_used + si], 0
        je .take
        add si, 2
        cmp si, MAX_BLOCKS * 2
        jb .slot
.no_memory:
        call largest_free
        mov [bp + F_BX], bx
        mov ax, 8
        jmp dos_error
.take:
        mov [block_seg + si], ax
        mov [block_paras + si], cx
        mov byte [block_used + si], 1
        mov [bp + F_AX], ax
        jmp dos_ok

; ES of the caller: SI its block (times 2), carry when there is none.
block_of:
        mov ax, [bp + F_ES]
        xor si, si
.each:
        cmp byte [block_used + si], 0
        je .next
        cmp [block_seg + si], ax
        je .found
.next:
        add si, 2
        cmp si, MAX_BLOCKS * 2
        jb .each
        stc
        ret
.found:
        clc
        ret

dos_free:
        call block_of
        jc bad_block
        mov byte [block_used + si], 0
        jmp dos_ok

bad_block:
        mov ax, 9                       ; invalid memory block
        jmp dos_error

dos_resize:
        call block_of
        jc bad_block
        mov ax, [block_seg + si]
        movzx ecx, word [bp + F_BX]
        mov bx, si
        call fits
        jc .no_memory
        mov [block_paras + si], cx
        jmp dos_ok
.no_memory:
        mov ax, 8
        jmp dos_error

; ---------------------------------------------------------------- 4Ch exit
dos_exit:
        mov al, [bp + F_AX]
        mov [exit_status], al
        cli
        own_segments
        mov sp, [our_sp]
        jmp after_program

; ================================================================ after the run
after_program:
        mov byte [capturing], 1         ; the driver's bytes from here on are kept
        in al, PIC1_MASK
        mov [after_pic], al
        in al, PIC2_MASK
        mov [after_pic + 1], al
        in al, KBC_STATUS
        mov [after_status], al
        sti
        mov si, t_exit
        call say
        mov al, [exit_status]
        call hex8
        call newline
        mov si, t_after
        call say
        mov al, [after_pic]
        call hex8
        call space
        mov al, [after_pic + 1]
        call hex8
        mov si, t_kbc
        call say
        mov al, [after_status]
        call hex8
        call newline
        call report_int24
        call report_int23
        test byte [MANIFEST + M_FLAGS], FLAG_MASK_IRQ0
        jz .ticking                     ; the key test counts the BIOS's ticks
        in al, PIC1_MASK
        and al, 0FEh
        out PIC1_MASK, al
.ticking:
        call key_test
        test byte [MANIFEST + M_FLAGS], FLAG_MOUSE
        jz .no_mouse
        call mouse_test
.no_mouse:
        cli
        call mask_keyboard_lines
        call report_left
        call kbc_read_cb
        mov [final_cb], al
        setc [final_cb_missing]
        call restore_masks
        mov si, t_cb_line
        call say
        cmp byte [final_cb_missing], 0
        je .cb
        mov si, t_none
        call say_line
        jmp .screen
.cb:
        mov al, [final_cb]
        call hex8
        call newline
.screen:
        call report_screen
        mov si, t_end
        call say_line
        jmp halt

report_int23:
        mov si, t_int23_line
        mov di, 23h * 4
        mov dx, int23
        jmp report_vector

report_int24:
        mov si, t_int24_line
        mov di, 24h * 4
        mov dx, int24
; SI the line's text, DI the vector's place, DX the stand-in's own handler.
report_vector:
        call say
        push es
        xor ax, ax
        mov es, ax
        mov ax, [es:di + 2]
        mov bx, [es:di]
        pop es
        mov cx, cs
        cmp ax, cx
        jne .other
        cmp bx, dx
        jne .other
        mov si, t_own
        jmp say_line
.other:
        call hex16
        mov al, ':'
        call serial_put
        mov ax, bx
        call hex16
        jmp newline

; A key typed now must reach INT 16h within 5 s.
key_test:
        mov si, t_key_ask
        call say_line
        call key_soon
        jnc .key
        mov si, t_key_none
        jmp say_line
.key:
        mov ah, 00h
        pushf
        call far [bios16]
        mov si, t_key
        call say
        call hex16
        jmp newline

; The driver's handler must still get the mouse's bytes once it moves.
mouse_test:
        mov si, t_mouse_ask
        call say_line
        mov bx, [mouse_bytes]
        mov cx, 36                      ; about 2 s: the driver moves it for 1 s
        call wait_ticks
        mov si, t_mouse
        call say
        mov ax, bx
        call hex16
        call space
        mov ax, [mouse_bytes]
        call hex16
        call newline
        mov si, t_stream
        call say
        mov cx, [stream_count]
        mov al, cl
        call hex8
        xor bx, bx
.byte:
        cmp bx, cx
        jae .kept
        call space
        mov al, [stream + bx]
        call hex8
        inc bx
        jmp .byte
.kept:
        jmp newline

; Every byte the controller still holds, each with the status it came with.
report_left:
        mov si, t_left
        call say
        mov bx, 64
.next:
        call kbc_read_soon
        jc .done
        call space
        xchg al, ah
        call hex8
        mov al, ':'
        call serial_put
        xchg al, ah
        call hex8
        dec bx
        jnz .next
.done:
        jmp newline

; kbc_read with a short bound: a byte that is due comes within it.
kbc_read_soon:
        kbc_read_within 2000

report_screen:
        mov ah, 03h
        xor bh, bh
        int 10h
        mov si, t_cursor
        call say
        mov al, dh
        call hex8
        call space
        mov al, dl
        call hex8
        call space
        mov al, ch
        call hex8
        call space
        mov al, cl
        call hex8
        call newline
        push 0B800h
        pop es
        xor di, di
        xor bx, bx
.row:
        mov si, t_row
        call say
        mov al, bl
        call hex8
        call space
        mov cx, 160
.cell:
        mov al, [es:di]
        call hex8
        inc di
        loop .cell
        call newline
        inc bl
        cmp bl, 25
        jb .row
        ret

; ================================================================ texts
t_boot          db "VMK BOOT", 0
t_no_manifest   db "no manifest at 1000h:2000h", 0
t_fail          db "VMK FAIL ", 0
t_end           db "VMK END", 0
t_ports         db "VMK PORTS 62=", 0
t_port66        db " 66=", 0
t_wait          db "VMK WAIT CF=", 0
t_wait_ah       db " AH=", 0
t_wait_ticks    db " TICKS=", 0
t_found         db "VMK FOUND PIC=", 0
t_kbc           db " KBC=", 0
t_cb            db " CB=", 0
t_mouse_id      db "VMK MOUSEID ", 0
t_run           db "VMK RUN", 0
t_keywait       db "VMK KEYWAIT", 0
t_unserved      db "VMK CALL AX=", 0
t_unserved_end  db "unserved DOS call (see VMK CALL)", 0
t_device_read   db "the program reads a character device", 0
t_read_size     db "a read of more than FFF0h bytes", 0
t_com_size      db "the program is longer than FE00h bytes", 0
t_int24         db "INT 24h raised: the stand-in has no critical error to report", 0
t_int24_line    db "VMK INT24 ", 0
t_int23         db "INT 23h raised: the stand-in looks for no break", 0
t_int23_line    db "VMK INT23 ", 0
t_own           db "OWN", 0
t_exit          db "VMK EXIT ", 0
t_after         db "VMK AFTER PIC=", 0
t_key_ask       db "VMK KEY?", 0
t_key_none      db "VMK KEY NONE", 0
t_key           db "VMK KEY ", 0
t_mouse_ask     db "VMK MOUSE?", 0
t_mouse         db "VMK MOUSE ", 0
t_stream        db "VMK STREAM ", 0
t_type_ask      db "VMK TYPE?", 0
t_typed         db "VMK TYPED ", 0
t_left          db "VMK LEFT", 0
t_none          db "NONE", 0
t_cb_line       db "VMK CB ", 0
t_cursor        db "VMK CURSOR ", 0
t_row           db "VMK ROW ", 0

; ================================================================ data
        align 4
bios16          dd 0
psp             dw 0
memory_top      dw 0
our_sp          dw 0
best            dw 0
mouse_bytes     dw 0
exit_status     db 0
mouse_id        db 0
found_pic       db 0, 0
found_status    db 0
found_cb        db 0
after_pic       db 0, 0
after_status    db 0
final_cb        db 0
final_cb_missing db 0
capturing       db 0
key_wait_said   db 0
break_state     db 0                    ; DOS's BREAK (3300h, 3301h)
        align 2
stream_count    dw 0
stream          times STREAM_BYTES db 0
saved_masks     db 0, 0
        align 4
handle_type     times MAX_HANDLES dw 0
handle_index    times MAX_HANDLES dw 0
handle_pos      times MAX_HANDLES dd 0
block_seg       times MAX_BLOCKS dw 0
block_paras     times MAX_BLOCKS dw 0
block_used      times MAX_BLOCKS dw 0
name            times 128 db 0
base            times 16 db 0

        align 16
stack           times 512 db 0
stack_top:

%if $ - $$ > MANIFEST
%error "the stand-in overlaps its manifest"
%endif
        times MANIFEST - ($ - $$) db 0
