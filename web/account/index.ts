export { AccountPage, meterPercent, planName } from './AccountPage';
export { PricingPage } from './PricingPage';
export { AiConsentGate } from './AiConsentGate';
export { billingQueryKey, getBilling, useBilling, type BillingRecord, type UsageMeter } from './billing';
export { aiConsentQueryKey, getAiConsent, setAiConsent, type AiConsent } from './consent';
export { openAccountLink, type AccountLink } from './accountLinks';
