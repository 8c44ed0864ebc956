#pragma once

// The usage of pictapost-send, answered by the program itself and by its commands.

inline constexpr char kSendUsage[] = R"(usage: pictapost-send COMMAND [--server HOST[:PORT]] [--verbose] ...
       pictapost-send --help | --version
  sites [--yes]                       check the site list and list the sites
  login SITE [--user ID]              log in (the password is read from the terminal)
  albums SITE [--type P|V|B]          list the site's albums or blogs
  prepare [--size 0-5] FILE... --out DIR
                                      the copies a send would make: pictures shrunk
                                      to the size preset, clips checked and copied
  send SITE FILE... [--title T] [--tags T] [--note T] [--album ID] [--private]
       [--draft] [--size 0-5] [--at "YYYY-MM-DD HH:MM"]
  status                              the last group and every group not wholly sent,
                                      with the server's history and why files failed
  retry [GROUPKEY]                    send the files of the last (or the named) group
                                      that are not done
  discard GROUPKEY                    delete a group that waits to be sent; its files
                                      that were not sent will not be
  reservations [--delete TIME]        list the reservations, or delete one with its files
  run-due                             hand over every due reservation
  schedule on|off|status              run run-due every minute with a systemd user timer
--server names the relay for this run only (the timer keeps the one it was turned on with).
)";

