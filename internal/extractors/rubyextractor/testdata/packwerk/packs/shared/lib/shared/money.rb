module Shared
  class Money
    attr_reader :cents

    def initialize(amount)
      @cents = (amount.to_f * 100).round
    end
  end
end
