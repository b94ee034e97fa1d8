#!/bin/sh
# The door straight on a socket: socat, run as root, the door as its own
# user. Callers need a client that sends each key at once and shows nothing:
# socat -,raw,echo=0 TCP:host:2323 (or put telnetd in front: telnet-node.sh).
# 3 is the paint coordinator's own user number (the sample board's): every
# call gives the whole board the colours of that record. Put your own.
socat TCP-LISTEN:2323,bind=127.0.0.1,reuseaddr,fork,su=quorvel-door \
    EXEC:"/usr/libexec/quorvel/door-wrapper /srv/board 3 /etc/quorvel/password /usr/bin/quorvel",nofork
