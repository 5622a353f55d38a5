# The DNS-over-HTTPS JSON resolvers that campus-network mode races for every server name (full URLs; the
# first and third answer under /dns-query, the second and fourth under /resolve). Written into a generated
# header that only the campus-network code includes.
set(MORVANE_CAMPUS_DOH_0 "https://doh.pub/dns-query" CACHE STRING "First campus-mode DNS-over-HTTPS resolver (JSON API)")
set(MORVANE_CAMPUS_DOH_1 "https://dns.alidns.com/resolve" CACHE STRING "Second campus-mode DNS-over-HTTPS resolver (JSON API)")
set(MORVANE_CAMPUS_DOH_2 "https://cloudflare-dns.com/dns-query" CACHE STRING "Third campus-mode DNS-over-HTTPS resolver (JSON API)")
set(MORVANE_CAMPUS_DOH_3 "https://dns.google/resolve" CACHE STRING "Fourth campus-mode DNS-over-HTTPS resolver (JSON API)")
configure_file(${PROJECT_SOURCE_DIR}/src/providers/campus_dns_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/campus_dns_settings.h @ONLY)
