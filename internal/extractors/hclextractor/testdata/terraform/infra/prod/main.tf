module "vpc" {
  source = "../modules/vpc"
  cidr   = "10.0.0.0/16"
}

module "dns" {
  source  = "team/dns/aws"
  zone_id = module.vpc.zone_id
}
