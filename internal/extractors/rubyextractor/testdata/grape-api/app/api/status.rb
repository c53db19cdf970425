class Status < Grape::API
  get :ping do
    { ok: true }
  end
end
