// zel-tfile: the pieces of the typed-file tool that live in separate sources.
#ifndef ZEL_TFILE_TOOL_H
#define ZEL_TFILE_TOOL_H

// Runs the file-operation commands (cp, mv, rm, cmp, backups, parse) over the
// model directory.  argv[0] is the command name.  Returns the exit status of
// the command, or -1 when argv[0] is not one of these commands.
int zel_tfile_tool_ops(int argc, char **argv);

// One line per command handled here, for the tool's --help text.
extern const char *const zel_tfile_tool_ops_help;

#endif
