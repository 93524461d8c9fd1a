/*
 * Defines the runtime's four base type records and the core module's create, destroy and link
 * steps. Create resets object state, tracked blocks and the string pool so that a run starts
 * empty; destroy releases what the run left behind, in an order tied to where strings live. Link
 * registers the type records as data and each string, array, object, Data-reading and numeric
 * support routine under its fixed name. It also registers the RuntimeStats command, which reads
 * the counters those parts keep and writes them to the platform's debug log.
 */
#include "core/basic_module.h"

#include <string>

#include "core/arrays.h"
#include "core/conversions.h"
#include "core/data_statements.h"
#include "core/kv_str.h"
#include "core/numeric.h"
#include "core/tracked_blocks.h"
#include "base/modules.h"
#include "base/run_state.h"
#include "platform/platform_runtime.h"

kvType _kvIntType{kTagInt};
kvType _kvFltType{kTagFloat};
kvType _kvStrType{kTagString};
kvType _kvCStrType{kTagText};

void runtime_stats() {
  // Without a live platform runtime there is no log to write to, so nothing is reported.
  if (!runtimePlatform) return;
  runtimePlatform->debugLog(("Active strings :" + int_to_string(live_string_count())).c_str());
  runtimePlatform->debugLog(("Active objects :" + int_to_string(active_object_count())).c_str());
  runtimePlatform->debugLog(
      ("Unreleased objs:" + int_to_string(unreleased_object_count())).c_str());
}

bool basic_create() {
  objects_reset();
  basic_forget_blocks();
  // The pool is reset after the block list is forgotten, so no cell from an earlier run stays on
  // its lists.
  string_pool_reset();
  return true;
}

bool basic_destroy() {
  // Strings go first: each delete relinks its cell, which must still lie in a live block when
  // basic_free_all_blocks runs next.
  string_pool_release_all();
  basic_free_all_blocks();
  objects_clear_handles();
  // The free list pointed into the freed blocks: nothing may take a cell from it.
  string_pool_reset();
  return true;
}

void basic_link(const Registrar& r) {
  r.data("_kvIntType", &_kvIntType);
  r.data("_kvFltType", &_kvFltType);
  r.data("_kvStrType", &_kvStrType);
  r.data("_kvCStrType", &_kvCStrType);
  r.routine<&_kvStrLoad>("_kvStrLoad");
  r.routine<&_kvStrRelease>("_kvStrRelease");
  r.routine<&_kvStrStore>("_kvStrStore");
  r.routine<&_kvStrCompare>("_kvStrCompare");
  r.routine<&_kvStrConcat>("_kvStrConcat");
  r.routine<&_kvStrToInt>("_kvStrToInt");
  r.routine<&_kvStrFromInt>("_kvStrFromInt");
  r.routine<&_kvStrToFloat>("_kvStrToFloat");
  r.routine<&_kvStrFromFloat>("_kvStrFromFloat");
  r.routine<&_kvStrConst>("_kvStrConst");
  r.routine<&_kvDimArray>("_kvDimArray");
  r.routine<&_kvUndimArray>("_kvUndimArray");
  r.routine<&_kvArrayBoundsEx>("_kvArrayBoundsEx");
  r.routine<&_kvVecAlloc>("_kvVecAlloc");
  r.routine<&_kvVecFree>("_kvVecFree");
  r.routine<&_kvVecBoundsEx>("_kvVecBoundsEx");
  r.routine<&_kvObjNew>("_kvObjNew");
  r.routine<&_kvObjDelete>("_kvObjDelete");
  r.routine<&_kvObjDeleteEach>("_kvObjDeleteEach");
  r.routine<&_kvObjRelease>("_kvObjRelease");
  r.routine<&_kvObjStore>("_kvObjStore");
  r.routine<&_kvObjCompare>("_kvObjCompare");
  r.routine<&_kvObjNext>("_kvObjNext");
  r.routine<&_kvObjPrev>("_kvObjPrev");
  r.routine<&_kvObjFirst>("_kvObjFirst");
  r.routine<&_kvObjLast>("_kvObjLast");
  r.routine<&_kvObjInsBefore>("_kvObjInsBefore");
  r.routine<&_kvObjInsAfter>("_kvObjInsAfter");
  r.routine<&_kvObjEachFirst>("_kvObjEachFirst");
  r.routine<&_kvObjEachNext>("_kvObjEachNext");
  r.routine<&_kvObjToStr>("_kvObjToStr");
  r.routine<&_kvObjToHandle>("_kvObjToHandle");
  r.routine<&_kvObjFromHandle>("_kvObjFromHandle");
  r.routine<&_kvNullObjEx>("_kvNullObjEx");
  r.routine<&_kvRestore>("_kvRestore");
  r.routine<&_kvReadInt>("_kvReadInt");
  r.routine<&_kvReadFloat>("_kvReadFloat");
  r.routine<&_kvReadStr>("_kvReadStr");
  r.routine<&_kvAbs>("_kvAbs");
  r.routine<&_kvSgn>("_kvSgn");
  r.routine<&_kvMod>("_kvMod");
  r.routine<&_kvFAbs>("_kvFAbs");
  r.routine<&_kvFSgn>("_kvFSgn");
  r.routine<&_kvFMod>("_kvFMod");
  r.routine<&_kvFPow>("_kvFPow");
  r.command<&runtime_stats>("RuntimeStats");
}
