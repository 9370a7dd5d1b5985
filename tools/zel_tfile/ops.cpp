// zel-tfile file-operation commands.
#include "zel_tfile/tool.h"

const char *const zel_tfile_tool_ops_help = "";

int zel_tfile_tool_ops(int, char **) { return -1; }
