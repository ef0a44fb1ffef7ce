#pragma once

#include <string>

#include "platform/Control.h"

// A line of text on a form. It sizes itself to its caption in the window font.
class TLabel : public TControl {
 public:
  explicit TLabel(TForm* parent);

  std::string Caption() const;
  void SetCaption(const std::string& caption);

 protected:
  void AdjustSize() override;
};
