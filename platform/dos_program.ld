/* A small-model DOS program: a 32-byte MZ header, the code in a segment of
   its own (CS), then the constants and data in a second (DS = ES = SS),
   whose zeroed data, heap and stack DOS allocates past the file's end. No
   relocations: the start code takes the data segment from SS. */
SECTIONS {
  .header 0 : AT(0) {
    SHORT(0x5A4D)                           /* "MZ" */
    SHORT(quorvel_file_bytes % 512)         /* bytes in the last page */
    SHORT((quorvel_file_bytes + 511) / 512) /* pages */
    SHORT(0)                                /* relocations */
    SHORT(2)                                /* header paragraphs */
    SHORT(quorvel_more_paragraphs)          /* least memory past the image */
    SHORT(quorvel_more_paragraphs)          /* most */
    SHORT(quorvel_code_paragraphs)          /* SS, after the code */
    SHORT(0)                                /* SP: the first push wraps it to the segment's top */
    SHORT(0)                                /* checksum */
    SHORT(dos_start)                        /* IP */
    SHORT(0)                                /* CS */
    SHORT(0x1C)                             /* relocation table */
    SHORT(0)                                /* overlay */
    LONG(0)
  }
  .text 0 : AT(32) { *(.text.dos_start) *(.text.startup*) *(.text .text.*) }
  quorvel_code_paragraphs = (SIZEOF(.text) + 15) / 16;
  .data 0 : AT(32 + quorvel_code_paragraphs * 16) {
    LONG(0) LONG(0) LONG(0) LONG(0)  /* nothing at offset 0, which is the null pointer */
    *(.rodata .rodata.*)
    quorvel_init_begin = .;
    KEEP(*(.init_array .init_array.*))
    quorvel_init_end = .;
    *(.data .data.*)
    . = ALIGN(16);
  }
  .bss (NOLOAD) : {
    quorvel_bss_begin = .;
    *(.bss .bss.*) *(COMMON)
    . = ALIGN(16);
    quorvel_bss_end = .;
  }
  quorvel_file_bytes = 32 + quorvel_code_paragraphs * 16 + SIZEOF(.data);
  quorvel_more_paragraphs = (0x10000 - SIZEOF(.data)) / 16;
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) *(.gnu.*) }
}
/* Room to spare in each segment: code up to 56 KiB; data and zeroed data
   leaving the heap 16 KiB and the stack its 12 KiB. */
ASSERT(SIZEOF(.text) <= 56 * 1024, "the code is over the 56 KiB a DOS program may take");
ASSERT(quorvel_bss_end <= 0x10000 - 28 * 1024, "the data leave less than 28 KiB for the heap and the stack");
