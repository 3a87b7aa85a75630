# Builds DOS .COM programs with the host's own g++ and binutils: real-mode
# code with 32-bit operands (-m16, so a 386 at least), freestanding, linked
# at offset 100h and copied out as a flat image.
#
# The flags live here alone and reach only these custom commands: nothing of
# the host's flags gets in, and nothing of these gets out.

set(DOS_COM_DIR ${CMAKE_CURRENT_LIST_DIR})

set(DOS_COM_FLAGS
    -std=c++20 -m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pie
    -fno-asynchronous-unwind-tables -fno-stack-protector -mpreferred-stack-boundary=2
    # As small as the compiler makes it: arguments in registers (a function
    # that takes any on the stack pops them itself, which Code16.cmake
    # refuses), no padding. The tuning only picks among instructions every
    # 386 has; this one gives the shortest code.
    -Oz -fomit-frame-pointer -mregparm=3 -mrtd -malign-data=abi -mtune=pentium
    # No function keeps registers for its caller: the program is compiled
    # as a whole, and the only code that calls into it from outside, the
    # start-up and the interrupt entries, keeps what it needs itself. A
    # register's save and restore then sits only around the calls that
    # need it, not in every function that uses it.
    -fcall-used-ebx -fcall-used-esi -fcall-used-edi
    # GCC 12 warns about constant addresses below 4 KB as if they were null
    # pointers plus an offset.
    --param=min-pagesize=0
    -Wall -Wextra)
# Warnings fail this build whenever they fail the host's.
if(CMAKE_CXX_FLAGS MATCHES "-Werror")
    list(APPEND DOS_COM_FLAGS -Werror)
endif()

set(DOS_COM_LINK_FLAGS
    -nostdlib -static -Wl,-m,elf_i386 -Wl,-T,${DOS_COM_DIR}/com.ld
    -Wl,--build-id=none -Wl,--no-warn-rwx-segments)

# add_dos_com(<target> OUTPUT <file.com> SOURCES <.cpp and .S files>
#             [INCLUDES <directories>])
# One source must provide the entry _start in section .text.start.
#
# The C++ sources are compiled as one whole program to assembly, which
# Code16.cmake turns to 16-bit calls and returns (see there) before it is
# assembled. The .S sources are assembled as they are.
function(add_dos_com target)
    cmake_parse_arguments(PARSE_ARGV 1 COM "" "OUTPUT" "SOURCES;INCLUDES")
    set(work ${CMAKE_CURRENT_BINARY_DIR}/${target})
    file(MAKE_DIRECTORY ${work})
    set(includes ${COM_INCLUDES})
    list(TRANSFORM includes PREPEND -I)
    set(objects "")
    set(program_sources "")
    foreach(source IN LISTS COM_SOURCES)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
        cmake_path(GET source EXTENSION LAST_ONLY extension)
        if(extension STREQUAL ".cpp")
            list(APPEND program_sources ${source})
            continue()
        endif()
        cmake_path(GET source FILENAME name)
        set(object ${work}/${name}.o)
        add_custom_command(
            OUTPUT ${object}
            COMMAND ${CMAKE_CXX_COMPILER} ${DOS_COM_FLAGS} ${includes}
                    -MD -MF ${object}.d -c ${source} -o ${object}
            DEPENDS ${source}
            DEPFILE ${object}.d
            COMMENT "Assembling ${name} for DOS"
            VERBATIM COMMAND_EXPAND_LISTS)
        list(APPEND objects ${object})
    endforeach()
    if(program_sources)
        set(whole ${work}/${target}.cpp)
        list(TRANSFORM program_sources PREPEND "#include \"" OUTPUT_VARIABLE lines)
        list(TRANSFORM lines APPEND "\"\n")
        string(JOIN "" text ${lines})
        file(CONFIGURE OUTPUT ${whole} CONTENT "${text}")
        set(object ${work}/${target}.o)
        add_custom_command(
            OUTPUT ${object}
            COMMAND ${CMAKE_CXX_COMPILER} ${DOS_COM_FLAGS} ${includes} -fwhole-program
                    -MD -MF ${object}.d -MT ${object} -S ${whole} -o ${work}/${target}.gcc.s
            COMMAND ${CMAKE_COMMAND} -DINPUT=${work}/${target}.gcc.s -DOUTPUT=${work}/${target}.s
                    -P ${DOS_COM_DIR}/Code16.cmake
            COMMAND ${CMAKE_CXX_COMPILER} ${DOS_COM_FLAGS} -c ${work}/${target}.s -o ${object}
            DEPENDS ${whole} ${program_sources} ${DOS_COM_DIR}/Code16.cmake
            DEPFILE ${object}.d
            COMMENT "Compiling the DOS program ${target}"
            VERBATIM COMMAND_EXPAND_LISTS)
        list(APPEND objects ${object})
    endif()
    add_custom_command(
        OUTPUT ${COM_OUTPUT}
        COMMAND ${CMAKE_CXX_COMPILER} ${DOS_COM_FLAGS} ${DOS_COM_LINK_FLAGS}
                -o ${work}/${target}.elf ${objects}
        COMMAND ${CMAKE_OBJCOPY} -O binary ${work}/${target}.elf ${COM_OUTPUT}
        DEPENDS ${objects} ${DOS_COM_DIR}/com.ld
        COMMENT "Linking ${COM_OUTPUT}"
        VERBATIM COMMAND_EXPAND_LISTS)
    add_custom_target(${target} ALL DEPENDS ${COM_OUTPUT})
endfunction()
