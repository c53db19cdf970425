class ChargeJob < ApplicationJob
  def perform(invoice_id)
    Invoice.find(invoice_id).charge!
  end
end
