module Billing
  class Charge
    def initialize(customer, money)
      @customer = customer
      @money = money
    end

    def call
      Billing::Invoice.create!(customer: @customer, total_cents: @money.cents)
    end
  end
end
