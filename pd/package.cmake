# Lays out the Pure Data package folder and its archive:
#   cmake -DOUT=DIR -DNAME=N -DVERSION=V -DFILES="a;b;..." -P package.cmake
# DIR/N holds every file given; DIR/N[vV](Linux-amd64-32).dek is the folder
# zipped as Pd's package manager names packages for this platform and float
# size, with its .sha256 beside it.
file(REMOVE_RECURSE ${OUT}/${NAME})
file(MAKE_DIRECTORY ${OUT}/${NAME})
foreach(f IN LISTS FILES)
  file(COPY ${f} DESTINATION ${OUT}/${NAME})
endforeach()
set(archive "${NAME}[v${VERSION}](Linux-amd64-32).dek")
file(REMOVE ${OUT}/${archive})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${archive} --format=zip ${NAME}
                WORKING_DIRECTORY ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot make ${archive}")
endif()
file(SHA256 ${OUT}/${archive} sum)
file(WRITE "${OUT}/${archive}.sha256" "${sum}  ${archive}\n")
