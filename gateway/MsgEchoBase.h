// A *.MSG folder read as a news group: its article numbers are the record
// numbers the MsgNo field gives, since the folder itself keeps none.
#pragma once

#include "msgbase/MsgBase.h"

class TMsgEchoBase : public TMsgBase {
public:
  int GetMsgNo(int index) override;
  bool FindByMsgNom(int number) override;
};
