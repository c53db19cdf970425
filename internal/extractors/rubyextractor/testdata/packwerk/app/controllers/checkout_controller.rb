class CheckoutController < ActionController::Base
  def create
    customer = Customer.find(params[:customer_id])
    Billing::Api.charge(customer, params[:amount])
  end
end
