require "net/http"

class InventoryClient
  def reserve(payload)
    http.post(
      "/reservations",
      payload
    )
  end

  def health
    Net::HTTP.get('/health')
  end
end
