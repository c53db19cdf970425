class InvoiceJob < ApplicationJob
  queue_as :default

  def perform(invoice_id)
    invoice = Invoice.find(invoice_id)
    mark_sent(invoice)
  end

  private

  def mark_sent(invoice)
    invoice.update!(sent_at: Time.current)
  end
end
