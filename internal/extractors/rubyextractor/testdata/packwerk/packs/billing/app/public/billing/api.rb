module Billing
  class Api
    def self.charge(customer, amount)
      Billing::Charge.new(customer, Shared::Money.new(amount)).call
    end
  end
end
