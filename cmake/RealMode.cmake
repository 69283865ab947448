# The real-mode compile: g++ in -m16 mode, freestanding, no hosted header
# reachable (only the compiler's own stdint/stddef/stdarg). Whatever compiles
# the hosted code (clang too), this part needs g++: -m16 code for i386 and the
# -fcallgraph-info stack figures that the link check reads.
#
# velmorak_m16_object(SRC OUT_LIST): one object per source (a .cpp or a .S),
# in ${CMAKE_BINARY_DIR}/m16, named after the source's path; beside it the
# .ci call-graph file (C++ only) and the .d list of the headers it includes,
# so that a changed header compiles it again under Ninja and Makefiles alike.
# Appends the object to the list named OUT_LIST.
include_guard(GLOBAL)

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(VELMORAK_M16_CXX ${CMAKE_CXX_COMPILER} CACHE FILEPATH "g++ for the real-mode objects")
else()
    find_program(VELMORAK_M16_CXX NAMES g++ DOC "g++ for the real-mode objects")
endif()
if(NOT VELMORAK_M16_CXX)
    message(FATAL_ERROR "VELMORAK.COM needs g++ for its real-mode code: install g++, "
                        "or give -DVELMORAK_M16_CXX=/path/to/g++, or configure with -DVELMORAK_DOS=OFF")
endif()
execute_process(COMMAND ${VELMORAK_M16_CXX} -dM -E -x c++ /dev/null
                OUTPUT_VARIABLE velmorak_m16_macros RESULT_VARIABLE velmorak_m16_rc)
if(NOT velmorak_m16_rc EQUAL 0 OR NOT velmorak_m16_macros MATCHES "__GNUC__"
   OR velmorak_m16_macros MATCHES "__clang__")
    message(FATAL_ERROR "VELMORAK_M16_CXX=${VELMORAK_M16_CXX} is not g++; VELMORAK.COM needs g++ "
                        "(or -DVELMORAK_DOS=OFF)")
endif()
execute_process(COMMAND ${VELMORAK_M16_CXX} -print-file-name=include
                OUTPUT_VARIABLE VELMORAK_M16_INCLUDE OUTPUT_STRIP_TRAILING_WHITESPACE)

# No frame pointer and the first three arguments in EAX, EDX, ECX: fewer
# stack accesses on the paths that run millions of times (the 1 ms wait of a
# poll). Code written in assembly keeps stack arguments: the start-up's call
# of main and the interrupt gate dos_intcall are declared regparm(0), and any
# new function on either side of an assembly call must be too. Data keeps
# its types' own alignment (g++ would put every array of 32 bytes or more,
# each screen row among them, on a 32-byte boundary) and the stack 4-byte
# alignment (16 costs a sub and an add of %esp in most functions): nothing
# in real mode gains from either, and both COMs have a size budget.
set(VELMORAK_M16_FLAGS
    -m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pic
    -fno-asynchronous-unwind-tables -fno-jump-tables -fno-stack-protector
    -fomit-frame-pointer -mregparm=3 -Os -ffunction-sections -fdata-sections
    -malign-data=abi -mpreferred-stack-boundary=2
    -std=c++20 ${VELMORAK_WARNINGS}
    -nostdinc -nostdinc++ -isystem ${VELMORAK_M16_INCLUDE}
    -I${CMAKE_SOURCE_DIR} -I${CMAKE_SOURCE_DIR}/platform/dos)
set(VELMORAK_M16_DIR ${CMAKE_BINARY_DIR}/m16)
# The image check's sum and tag scan runs once for every image byte, and
# -Os keeps its tag test a call away from that loop: this source is
# compiled for speed, without the alignment padding that -O2 would add.
# The rest stays at -Os for the size budget.
set(VELMORAK_M16_HOT_SOURCES run/image_check.cpp)
set(VELMORAK_M16_SPEED_FLAGS -O2 -fno-align-functions -fno-align-jumps -fno-align-loops
    -fno-align-labels -freorder-blocks-algorithm=simple)

function(velmorak_m16_object src out_list)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
    string(REPLACE "/" "_" objname ${rel})
    set(obj ${VELMORAK_M16_DIR}/${objname}.o)
    if(src MATCHES "\\.S$")
        set(cmd ${VELMORAK_M16_CXX} -m16 -march=i386)
    else()
        set(cmd ${VELMORAK_M16_CXX} ${VELMORAK_M16_FLAGS} -fstack-usage -fcallgraph-info=su)
        if(rel IN_LIST VELMORAK_M16_HOT_SOURCES)
            list(APPEND cmd ${VELMORAK_M16_SPEED_FLAGS})
        endif()
    endif()
    add_custom_command(OUTPUT ${obj}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${VELMORAK_M16_DIR}
        COMMAND ${cmd} -MD -MF ${obj}.d -c ${src} -o ${obj}
        DEPENDS ${src}
        DEPFILE ${obj}.d
        COMMENT "real-mode compile ${rel}"
        VERBATIM)
    set(${out_list} ${${out_list}} ${obj} PARENT_SCOPE)
endfunction()
