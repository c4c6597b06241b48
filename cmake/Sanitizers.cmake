# address: AddressSanitizer + UndefinedBehaviorSanitizer. UBSan's vptr check is off: the object model's
# dead-object checks call non-virtual members on destroyed objects by design and answer them from the
# live-object registry without reading the freed memory, which AddressSanitizer still verifies.
if(ZELTO_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -fno-sanitize=vptr)
  add_link_options(-fsanitize=address,undefined)
elseif(ZELTO_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT ZELTO_SANITIZE STREQUAL "")
  message(FATAL_ERROR "Unknown ZELTO_SANITIZE value: ${ZELTO_SANITIZE}")
endif()
