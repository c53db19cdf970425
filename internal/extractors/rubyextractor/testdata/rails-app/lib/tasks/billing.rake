namespace :billing do
  desc "Invoice every open order"
  task invoice: :environment do
    Order.find_each { |order| InvoiceJob.perform_later(order.id) }
  end
end
