class InvoiceJob < ApplicationJob
  queue_as :default

  def perform(order_id)
    order = Order.find(order_id)
    Billing::Invoice.create!(order: order)
  end
end
