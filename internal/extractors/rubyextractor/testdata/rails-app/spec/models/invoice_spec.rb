require "rails_helper"

RSpec.describe Billing::Invoice do
  it "never totals below zero" do
    invoice = build(:invoice)
    expect(invoice.total).to be >= 0
  end
end
