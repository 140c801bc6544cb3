# cmake -DOUTPUT=lib.a -DAR=ar -DLINKER=ld -DOBJCOPY=objcopy -DNM=nm
#       -DARCHIVES="a.a;b.a" -P merge_archives.cmake
# Links the archives' objects into one relocatable object, in which every
# global symbol but those of namespace zelkorin becomes local, and makes an
# archive of it: a program linking the archive meets none of the names of
# the code inside (GlobalAlloc, Negative, Rotate). Weak and unique symbols
# (inline functions and variables, templates' instances) stay global: the
# program's linker keeps one of each among all objects, so a local one
# would be left pointing at a copy it threw away.
execute_process(COMMAND ${LINKER} -r -o ${OUTPUT}.o --whole-archive ${ARCHIVES}
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "ld could not link the archives into one object")
endif()
execute_process(COMMAND ${NM} --defined-only --extern-only --format=posix ${OUTPUT}.o
  OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm could not list the object's symbols")
endif()
string(REGEX MATCHALL "[^\n]+ [WVu] [^\n]*" shared "${symbols}")
set(keep "")
foreach(line ${shared})
  string(REGEX REPLACE " [WVu] .*" "" name "${line}")
  string(APPEND keep "${name}\n")
endforeach()
file(WRITE ${OUTPUT}.keep "${keep}")
execute_process(COMMAND ${OBJCOPY} --wildcard
    --keep-global-symbol=_ZN8zelkorin*
    --keep-global-symbol=_ZNK8zelkorin*
    --keep-global-symbols=${OUTPUT}.keep
    ${OUTPUT}.o
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "objcopy could not hide the object's inner names")
endif()
file(REMOVE ${OUTPUT}.part)
execute_process(COMMAND ${AR} qcs ${OUTPUT}.part ${OUTPUT}.o RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "ar could not make ${OUTPUT}")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
file(REMOVE ${OUTPUT}.o ${OUTPUT}.keep)
