# The firm's build: what it refuses to build, and the summary it prints. A firm build made with
# the fictional defaults or the README's examples would tell customers to write to an address
# nobody reads, and send its orders nowhere.

# Where the README tells a firm how to give each setting.
set(VALDOR_README_SETTINGS "README, \"For the firm\" → \"Step 3: the firm's settings\"")
set(VALDOR_README_ACCOUNT "README, \"For the firm\" → \"Step 1: the mail server and the program's account\"")

# Loopback, and the names reserved for examples, documentation and tests (RFC 2606, RFC 6761),
# the README's example domain among them: as a host, a domain or an address's domain.
set(VALDOR_RESERVED_NAMES
    "^$|^127\\.|^::1$|^0\\.0\\.0\\.0$|(^|\\.)(localhost|example|test|invalid|example\\.(com|net|org|pl))$")

# Sets `out` to the reserved part of `name` when it is reserved (any case, a final dot allowed),
# otherwise to empty.
function(valdor_reserved_name name out)
  string(TOLOWER "${name}" name)
  string(REGEX REPLACE "\\.$" "" name "${name}")
  if(name MATCHES "${VALDOR_RESERVED_NAMES}")
    set(${out} "${name}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# Stops unless the value of `variable` is the firm's own: `kind` is "domain" (a bare name),
# "address" (an e-mail address) or "web" (an http or https address).
function(valdor_require_firms_own variable kind)
  set(value "${${variable}}")
  set(name "${value}")
  if(kind STREQUAL "address")
    if(NOT value MATCHES "^[^@ ]+@([^@ ]+)$")
      message(FATAL_ERROR "${variable} is \"${value}\", not an e-mail address: give the firm's own (${VALDOR_README_SETTINGS}).")
    endif()
    set(name "${CMAKE_MATCH_1}")
  elseif(kind STREQUAL "web")
    if(NOT value MATCHES "^[Hh][Tt][Tt][Pp][Ss]?://([^/:?#@ ]+)(:[0-9]+)?([/?#].*)?$")
      message(FATAL_ERROR "${variable} is \"${value}\", not a web address (http:// or https://): "
                          "give the firm's own (${VALDOR_README_SETTINGS}).")
    endif()
    set(name "${CMAKE_MATCH_1}")
  endif()
  valdor_reserved_name("${name}" reserved)
  if(NOT "${reserved}" STREQUAL "" OR name STREQUAL "")
    message(FATAL_ERROR "${variable} is \"${value}\", under a name reserved for examples and tests "
                        "(RFC 2606, RFC 6761) or empty: the firm's build would give it to every customer. "
                        "Give the firm's own (${VALDOR_README_SETTINGS}).")
  endif()
endfunction()

# The password of the program's account from the file `path`: its first line. The file must be
# its owner's alone (chmod 600), as any file that holds a password. Sets `out`.
function(valdor_read_password_file path out)
  set(refusal "VALDOR_ORDER_SMTP_PASSWORD_FILE: '${path}'")
  if(NOT EXISTS "${path}" OR IS_DIRECTORY "${path}")
    message(FATAL_ERROR "${refusal} is no file (${VALDOR_README_SETTINGS})")
  endif()
  execute_process(COMMAND stat -L -c %a "${path}" OUTPUT_VARIABLE mode OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT mode MATCHES "^[0-7]*[0-7]00$")
    message(FATAL_ERROR "${refusal} may be read by others (mode ${mode}): make it its owner's alone with "
                        "chmod 600 '${path}'")
  endif()
  file(READ "${path}" text)
  string(FIND "${text}" "\n" end)
  if(end GREATER_EQUAL 0)
    string(SUBSTRING "${text}" 0 ${end} text)
  endif()
  string(REGEX REPLACE "\r$" "" text "${text}")
  if("${text}" STREQUAL "")
    message(FATAL_ERROR "${refusal} holds no password on its first line")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
endfunction()

# The name of the file of `mailbox`'s key in the Web Key Directory: the SHA-1 of its local part
# (A-Z mapped to a-z) in z-base-32, as gpg-wks-client --print-wkd-hash prints it. Sets `out`.
function(valdor_web_key_hash mailbox out)
  string(REGEX REPLACE "@[^@]*$" "" local "${mailbox}")
  string(TOLOWER "${local}" local)
  string(SHA1 digest "${local}")
  set(alphabet "ybndrfg8ejkmcpqxot1uwisza345h769")
  set(hash "")
  # 40 hexadecimal digits: 8 groups of 20 bits, each 4 symbols of 5 bits.
  foreach(group RANGE 0 35 5)
    string(SUBSTRING "${digest}" ${group} 5 bits)
    math(EXPR bits "0x${bits}")
    foreach(shift 15 10 5 0)
      math(EXPR symbol "(${bits} >> ${shift}) & 31")
      string(SUBSTRING "${alphabet}" ${symbol} 1 letter)
      string(APPEND hash "${letter}")
    endforeach()
  endforeach()
  set(${out} "${hash}" PARENT_SCOPE)
endfunction()

# A moment from seconds since 1970, such as "2028-05-01 11:08 UTC": a key stops at a time of its
# day, which a day alone would hide.
function(valdor_moment seconds out)
  execute_process(COMMAND date -u -d "@${seconds}" "+%Y-%m-%d %H:%M UTC" OUTPUT_VARIABLE moment
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${out} "${moment}" PARENT_SCOPE)
endfunction()

# What the firm's build will hold, for the firm to check before building: every setting a
# customer or the mail server sees. The password is never shown, only where it came from.
function(valdor_firm_summary)
  set(endpoints "${VALDOR_ORDER_SMTP_ENDPOINTS}")
  if(endpoints STREQUAL "")
    set(endpoints "${VALDOR_ORDER_SMTP_PORT}:${VALDOR_ORDER_SMTP_TLS}")
  endif()
  if(VALDOR_ORDER_SMTP_USER STREQUAL "")
    set(account "none (VALDOR_ORDER_WITHOUT_ACCOUNT): 465 and 587 will refuse, port 25 takes orders without a login")
  elseif(NOT VALDOR_ORDER_SMTP_PASSWORD_FILE STREQUAL "")
    set(account "${VALDOR_ORDER_SMTP_USER}, password from ${VALDOR_ORDER_SMTP_PASSWORD_FILE} (not shown)")
  else()
    set(account "${VALDOR_ORDER_SMTP_USER}, password from VALDOR_ORDER_SMTP_PASSWORD in CMakeCache.txt (not shown)")
  endif()
  string(REGEX REPLACE "^.*@" "" domain "${VALDOR_ORDER_MAILBOX}")
  string(TOLOWER "${domain}" domain)
  string(REGEX REPLACE "@[^@]*$" "" local "${VALDOR_ORDER_MAILBOX}")
  valdor_web_key_hash("${VALDOR_ORDER_MAILBOX}" hash)
  message(STATUS "The firm's build (check it before building: ${VALDOR_README_SETTINGS}):")
  message(STATUS "  mail server      ${VALDOR_ORDER_SMTP_HOST}, endpoints ${endpoints}")
  message(STATUS "  order mailbox    ${VALDOR_ORDER_MAILBOX}, sent as ${VALDOR_ORDER_SENDER}")
  message(STATUS "  program account  ${account}")
  if("${VALDOR_ORDER_OPENPGP_KEY_FINGERPRINT}" STREQUAL "")
    message(STATUS "  OpenPGP key      none: orders go unencrypted")
  else()
    set(until "never")
    if(NOT "${VALDOR_ORDER_OPENPGP_KEY_UNTIL}" STREQUAL "")
      valdor_moment(${VALDOR_ORDER_OPENPGP_KEY_UNTIL} until)
    endif()
    message(STATUS "  OpenPGP key      ${VALDOR_ORDER_OPENPGP_KEY_FINGERPRINT}")
    message(STATUS "                   ${VALDOR_ORDER_OPENPGP_KEY_USER_ID}, encrypts until ${until}")
    message(STATUS "  key published at https://openpgpkey.${domain}/.well-known/openpgpkey/${domain}/hu/${hash}?l=${local}")
    message(STATUS "                   or https://${domain}/.well-known/openpgpkey/hu/${hash}?l=${local}")
  endif()
  if(VALDOR_ORDER_CA_FILE STREQUAL "")
    message(STATUS "  certificates     the system's authorities (ca-certificates) verify the mail server and the key's host")
  else()
    message(STATUS "  certificates     only the firm's own authority verifies the mail server and the key's host: "
                   "${VALDOR_ORDER_CA_FILE} (${VALDOR_ORDER_CA_NAMES})")
  endif()
  set(folder "${CMAKE_BINARY_DIR}, made its owner's alone (mode 700)")
  if(NOT VALDOR_ORDER_SMTP_USER STREQUAL "")
    string(APPEND folder ": the program in it holds the account's password")
  endif()
  message(STATUS "  build folder     ${folder}")
  message(STATUS "  author           ${VALDOR_AUTHOR_NAME}")
  message(STATUS "  contact          ${VALDOR_CONTACT_EMAIL}, ${VALDOR_CONTACT_WEBSITE}, phone ${VALDOR_CONTACT_PHONE}")
  message(STATUS "  postal address   ${VALDOR_CONTACT_POSTAL_1}, ${VALDOR_CONTACT_POSTAL_2}, ${VALDOR_CONTACT_POSTAL_3}")
  message(STATUS "  hosting domains  ${VALDOR_HOSTING_DOMAIN_A}, ${VALDOR_HOSTING_DOMAIN_B}; regional ${VALDOR_REGIONAL_DOMAIN}")
  message(STATUS "  screenshots      ${VALDOR_SCREENSHOT_URL}")
  message(STATUS "  package          Maintainer: ${CPACK_DEBIAN_PACKAGE_MAINTAINER}; Homepage: ${CPACK_DEBIAN_PACKAGE_HOMEPAGE}")
endfunction()

# The program's account, or the firm's outright opt-out: an empty VALDOR_ORDER_SMTP_USER with
# VALDOR_ORDER_WITHOUT_ACCOUNT=ON. The opt-out leaves a password given beside it unread (a preset
# that names a password file stays usable), and says so.
macro(valdor_require_account)
  if(VALDOR_ORDER_SMTP_USER STREQUAL "" AND NOT VALDOR_ORDER_WITHOUT_ACCOUNT)
    message(FATAL_ERROR
      "The firm build has no program account: VALDOR_ORDER_SMTP_USER is empty. Give it and "
      "VALDOR_ORDER_SMTP_PASSWORD_FILE (${VALDOR_README_SETTINGS}; the account: ${VALDOR_README_ACCOUNT}). "
      "Without one, ports 465 and 587 refuse the orders and port 25 takes them without a login; to build "
      "that all the same, say so with -DVALDOR_ORDER_SMTP_USER= -DVALDOR_ORDER_WITHOUT_ACCOUNT=ON.")
  elseif(NOT VALDOR_ORDER_SMTP_USER STREQUAL "" AND VALDOR_ORDER_WITHOUT_ACCOUNT)
    message(FATAL_ERROR "VALDOR_ORDER_WITHOUT_ACCOUNT is ON while VALDOR_ORDER_SMTP_USER is \"${VALDOR_ORDER_SMTP_USER}\": "
                        "give one or the other (${VALDOR_README_SETTINGS}).")
  elseif(VALDOR_ORDER_WITHOUT_ACCOUNT)
    foreach(setting VALDOR_ORDER_SMTP_PASSWORD_FILE VALDOR_ORDER_SMTP_PASSWORD)
      if(NOT "${${setting}}" STREQUAL "")
        message(NOTICE "Note: VALDOR_ORDER_WITHOUT_ACCOUNT is ON, so ${setting} is not read: the build holds no password.")
        set(${setting} "")
      endif()
    endforeach()
  endif()
endmacro()

# The firm's own certificate authority from the PEM file at `path`: its certificates, and no
# private key (the text is built into the program, which anyone may read). openssl reads every
# certificate, so that a file that only looks like PEM is refused here, not at the first order.
# Sets `<out>_TEXT` to the file's text and `<out>_NAMES` to the first certificate's subject and
# end, and how many more there are.
function(valdor_read_ca_file path out)
  set(refusal "VALDOR_ORDER_CA_FILE: '${path}'")
  if(NOT EXISTS "${path}" OR IS_DIRECTORY "${path}")
    message(FATAL_ERROR "${refusal} is no file (README, \"For the firm\" → \"A firm's own certificate authority\")")
  endif()
  file(READ "${path}" text)
  if(text MATCHES "PRIVATE KEY-----")
    message(FATAL_ERROR "${refusal} holds a private key: give the authority's certificate alone "
                        "(openssl x509 -in <file> -out <certificate>.pem); the program shows what it holds to anyone")
  endif()
  string(REGEX MATCHALL "-----BEGIN CERTIFICATE-----[^-]+-----END CERTIFICATE-----" blocks "${text}")
  if(blocks STREQUAL "")
    message(FATAL_ERROR "${refusal} holds no certificate in PEM (-----BEGIN CERTIFICATE-----); "
                        "convert a DER one with openssl x509 -inform der -in <file> -out <certificate>.pem")
  endif()
  if(text MATCHES "\\)valdor\"")
    message(FATAL_ERROR "${refusal} may not hold ')valdor\"'")
  endif()
  find_program(VALDOR_OPENSSL openssl)
  if(NOT VALDOR_OPENSSL)
    message(FATAL_ERROR "VALDOR_ORDER_CA_FILE needs openssl to check the certificates: install the Debian package openssl")
  endif()
  execute_process(COMMAND "${VALDOR_OPENSSL}" crl2pkcs7 -nocrl -certfile "${path}" -out /dev/null
                  OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${refusal} holds a certificate openssl cannot read: give the authority's certificate in PEM")
  endif()
  list(LENGTH blocks count)
  execute_process(COMMAND "${VALDOR_OPENSSL}" x509 -in "${path}" -noout -subject -enddate -nameopt oneline,-esc_msb
                          -dateopt iso_8601
                  OUTPUT_VARIABLE facts OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REGEX REPLACE "^subject=([^\n]*)\nnotAfter=([^\n]*)$" "\\1, until \\2" names "${facts}")
  if(count GREATER 1)
    math(EXPR others "${count} - 1")
    string(APPEND names " and ${others} more")
  endif()
  set(${out}_TEXT "${text}" PARENT_SCOPE)
  set(${out}_NAMES "${names}" PARENT_SCOPE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
endfunction()
