require "rails_helper"

RSpec.describe "Orders", type: :request do
  # comments only here would give no fact
  it "shows an order" do
    get order_path(create(:order))
    expect(response).to have_http_status(:ok)
  end
end
