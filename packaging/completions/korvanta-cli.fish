# fish completion for korvanta-cli

set -l commands hide reveal info

complete -c korvanta-cli -f
complete -c korvanta-cli -n "not __fish_seen_subcommand_from $commands" -a hide -d 'Hide a file in a picture'
complete -c korvanta-cli -n "not __fish_seen_subcommand_from $commands" -a reveal -d 'Reveal the file hidden in a picture'
complete -c korvanta-cli -n "not __fish_seen_subcommand_from $commands" -a info -d 'Show what a picture can carry'
complete -c korvanta-cli -n "not __fish_seen_subcommand_from $commands help" -a help -d 'Print the help of the program or of a command'
complete -c korvanta-cli -n "__fish_seen_subcommand_from help" -a "$commands"
complete -c korvanta-cli -n "not __fish_seen_subcommand_from $commands" -s V -l version -d 'Print the version and exit'
complete -c korvanta-cli -s h -l help -d 'Print help and exit'

# Pictures and files to hide are files.
complete -c korvanta-cli -n "__fish_seen_subcommand_from $commands" -F

complete -c korvanta-cli -n "__fish_seen_subcommand_from hide reveal" -s o -l output -r -F -d 'File to write'
complete -c korvanta-cli -n "__fish_seen_subcommand_from reveal" -s d -l directory -r -a '(__fish_complete_directories)' -d 'Write the revealed file into DIR'
complete -c korvanta-cli -n "__fish_seen_subcommand_from hide" -l name -r -d 'Name to store instead of the file\'s own'
complete -c korvanta-cli -n "__fish_seen_subcommand_from hide reveal" -s f -l force -d 'Replace OUT if it exists'
complete -c korvanta-cli -n "__fish_seen_subcommand_from reveal" -l raw -d 'Write the bytes even when the header reads implausibly (with -o)'
complete -c korvanta-cli -n "__fish_seen_subcommand_from hide" -l empty-passphrase -d 'Hide even with an empty passphrase'
complete -c korvanta-cli -n "__fish_seen_subcommand_from hide" -l plain -d 'Lay the content unencrypted, as the desktop program hides'
complete -c korvanta-cli -n "__fish_seen_subcommand_from hide reveal" -l passphrase-file -r -F -d 'Read the passphrase from FILE (- for standard input)'
complete -c korvanta-cli -n "__fish_seen_subcommand_from info" -l json -d 'Print one JSON object per picture instead of text'
