# Writes the page's service worker into its folder: service-worker.js of
# the sources, given the list of every other file of the folder and the
# build's name, a hash of those files' names and contents. Any change to a
# file is a new name, and so a new script for the browser to install.
#
# cmake -DWEB_DIR=FOLDER -P service-worker.cmake
set(worker service-worker.js)
file(GLOB files RELATIVE ${WEB_DIR} ${WEB_DIR}/*)
list(REMOVE_ITEM files ${worker})
list(SORT files)
set(digests "")
foreach(file ${files})
    file(SHA256 ${WEB_DIR}/${file} digest)
    string(APPEND digests "${file} ${digest}\n")
endforeach()
string(SHA256 build "${digests}")
string(SUBSTRING ${build} 0 16 BUILD)
list(JOIN files " " FILES)
configure_file(${CMAKE_CURRENT_LIST_DIR}/${worker} ${WEB_DIR}/${worker} @ONLY)
