module Billing
  module Rounding
    module_function

    def clamp(value)
      value < 0 ? 0 : value
    end
  end
end
