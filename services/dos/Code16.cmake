# cmake -DINPUT=<gcc.s> -DOUTPUT=<.s> -P Code16.cmake
#
# GCC's -m16 output starts with .code16gcc, under which the assembler makes
# every call and return 32-bit: a 4-byte return address, so that stack
# arguments sit where 32-bit code expects them, at 6 bytes a call and 2 a
# return. Plain .code16 makes them 16-bit, 3 bytes and 1; everything else
# assembles the same, as GCC spells out the size of every push and pop.
# That is sound only while no function reads arguments from the stack: with
# -mregparm=3 -mrtd, one that does ends with "ret $n", and is refused here.
file(READ ${INPUT} text)
if(text MATCHES "\n\t(ret|retl)[ \t]+\\$")
    message(FATAL_ERROR "${INPUT}: a function takes arguments on the stack; "
                        "16-bit calls would misplace them")
endif()
string(REPLACE "\t.code16gcc\n" "\t.code16\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
