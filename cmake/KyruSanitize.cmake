# Sanitizer builds: build/asan (address;undefined) and build/tsan (thread).
if(KYRU_SANITIZE)
  string(REPLACE ";" "," _kyru_san "${KYRU_SANITIZE}")
  add_compile_options(-fsanitize=${_kyru_san} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${_kyru_san})
endif()
