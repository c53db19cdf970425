require "rails_helper"

RSpec.describe Order do
  it "sums its line items" do
    order = Order.create!(user: User.create!(email: "a@example.com"))
    order.line_items.create!(price: 2, quantity: 3)
    expect(order.subtotal).to eq(6)
  end
end
