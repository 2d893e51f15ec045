/*
 * Article numbers are record positions plus one; positions out of range give 0, and numbers out of
 * range give false.
 */
#include "gateway/MsgEchoBase.h"

int TMsgEchoBase::GetMsgNo(int index) {
  if (index < 0 || index >= RecordCount()) return 0;
  return index + 1;
}

bool TMsgEchoBase::FindByMsgNom(int number) {
  if (!GetActive() || number < 1 || number > RecordCount()) return false;
  MoveTo(number, true);
  return true;
}
