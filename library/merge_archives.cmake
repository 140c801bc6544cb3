# cmake -DOUTPUT=lib.a -DAR=ar -DARCHIVES="a.a;b.a" -P merge_archives.cmake
# Merges static archives into one with an ar script.
set(script "CREATE ${OUTPUT}.part\n")
foreach(archive ${ARCHIVES})
  string(APPEND script "ADDLIB ${archive}\n")
endforeach()
string(APPEND script "SAVE\nEND\n")
file(WRITE ${OUTPUT}.mri "${script}")
execute_process(COMMAND ${AR} -M INPUT_FILE ${OUTPUT}.mri RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "ar could not merge the archives into ${OUTPUT}")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
file(REMOVE ${OUTPUT}.mri)
