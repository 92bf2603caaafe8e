#ifndef PIPELINEBLOCK_H
#define PIPELINEBLOCK_H

#include "conversion/BlockPieces.h"
#include "document/SweepBlock.h"

// One of the pipeline's reused buffers: a block and the state of its
// conversion.
struct PipelineBlock
{
    SweepBlock block;
    BlockPieces pieces;
};

#endif
