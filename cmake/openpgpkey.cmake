# The firm's OpenPGP public key, checked at configure time: the orders are encrypted to it, so a
# key that cannot encrypt would build a program that sends nothing. gpg reads the key in a GnuPG
# home of its own, never the builder's, and starts no agent.

# Sets `out_text` to the key's text when the file at `path` holds one public key that can
# encrypt now; otherwise stops with the reason.
function(valdor_check_openpgp_key path out_text)
  if(NOT EXISTS "${path}" OR IS_DIRECTORY "${path}")
    message(FATAL_ERROR "VALDOR_ORDER_OPENPGP_KEY: no file '${path}'")
  endif()
  file(READ "${path}" text)
  find_program(VALDOR_GPG gpg)
  if(NOT VALDOR_GPG)
    message(FATAL_ERROR "VALDOR_ORDER_OPENPGP_KEY needs gpg to check the key: install the Debian package gpg")
  endif()
  string(RANDOM LENGTH 12 tag)
  set(home "${CMAKE_BINARY_DIR}/gnupg-check-${tag}")
  file(MAKE_DIRECTORY "${home}")
  file(CHMOD "${home}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  execute_process(COMMAND "${VALDOR_GPG}" --homedir "${home}" --batch --no-autostart --with-colons --show-keys "${path}"
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
  file(REMOVE_RECURSE "${home}")
  set(refusal "VALDOR_ORDER_OPENPGP_KEY: '${path}'")
  if(NOT result EQUAL 0 OR NOT listing MATCHES "(^|\n)(pub|sec):")
    message(FATAL_ERROR "${refusal} is not an OpenPGP key (export it with gpg --armor --export)")
  endif()
  if(listing MATCHES "(^|\n)sec:")
    message(FATAL_ERROR "${refusal} is a secret key; give the public key (gpg --armor --export), "
                        "the secret one stays with the firm")
  endif()
  if(NOT text MATCHES "-----BEGIN PGP PUBLIC KEY BLOCK-----")
    message(FATAL_ERROR "${refusal} is not ASCII-armoured; export it with gpg --armor --export")
  endif()
  string(REGEX MATCHALL "(^|\n)pub:[^\n]*" keys "${listing}")
  list(LENGTH keys count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${refusal} holds ${count} keys; give the one key the orders are encrypted to")
  endif()
  # pub:validity:length:algorithm:keyid:created:expires:...:capabilities; an upper-case E among the
  # capabilities: some subkey can encrypt now.
  string(REGEX REPLACE "^\n?pub:" "" fields "${keys}")
  string(REPLACE ":" ";" fields "${fields}")
  list(GET fields 0 validity)
  list(GET fields 10 capabilities)
  if(validity STREQUAL "r")
    message(FATAL_ERROR "${refusal} is revoked")
  elseif(validity STREQUAL "e")
    message(FATAL_ERROR "${refusal} has expired; extend it (gpg --quick-set-expire) or make a new one")
  elseif(NOT capabilities MATCHES "E")
    message(FATAL_ERROR "${refusal} has no encryption subkey that can be used now "
                        "(add one with gpg --quick-add-key <fingerprint> default encr 2y)")
  endif()
  if(text MATCHES "\\)valdor\"")
    message(FATAL_ERROR "${refusal} may not hold ')valdor\"'")
  endif()
  set(${out_text} "${text}" PARENT_SCOPE)
endfunction()
