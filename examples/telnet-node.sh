#!/bin/sh
# A telnet node: tcpserver (ucspi-tcp) and inetutils telnetd, run as root;
# telnetd starts the wrapper as the door's user. Listens on loopback: put the
# host's own address there for callers from outside.
# 3 is the paint coordinator's own user number (the sample board's): every
# call gives the whole board the colours of that record. Put your own.
tcpserver -v -H -R 127.0.0.1 2323 /usr/sbin/telnetd -h \
    -E "/usr/bin/setpriv --reuid=quorvel-door --regid=bbs --init-groups /usr/libexec/quorvel/door-wrapper /srv/board 3 /etc/quorvel/password /usr/bin/quorvel"
