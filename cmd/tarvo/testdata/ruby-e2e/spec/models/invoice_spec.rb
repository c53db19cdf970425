require "rails_helper"

RSpec.describe Invoice do
  it "sums its payments" do
    invoice = create(:invoice)
    invoice.instance_eval { recalc }
    expect(invoice.total_cents).to eq(0)
  end
end
