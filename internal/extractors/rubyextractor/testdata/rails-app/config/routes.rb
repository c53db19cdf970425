Rails.application.routes.draw do
  resources :orders, only: [:index, :show]
  resources :users, only: ['index', 'show']
end
