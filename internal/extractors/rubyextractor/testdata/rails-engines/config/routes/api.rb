namespace :api do
  get 'status', to: 'status#show'
  draw :api_v2
end
