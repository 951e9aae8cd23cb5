// blockpeek <design file> <application> [PLANT_AREA_CODE TITLE1 TITLE2 TITLE3 TITLE4
//           DISCIPLINE_CODE SCALE SEQNO REVISION_NO]
#include "blockpeek.h"

int main(int argc, char** argv) { return blockpeek::Run(argc, argv); }
