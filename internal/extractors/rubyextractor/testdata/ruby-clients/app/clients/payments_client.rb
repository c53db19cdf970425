class PaymentsClient
  BASE_URL = ENV.fetch("PAYMENTS_SERVICE_URL")
  CHARGES_PATH = "/charges".freeze

  def charge(body)
    client.post(CHARGES_PATH, body)
  end

  def refund(id)
    client.post(REFUNDS_PATH, id: id)
  end
end
